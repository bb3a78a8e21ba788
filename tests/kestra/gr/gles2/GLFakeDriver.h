#pragma once

#include "gr/gles2/GL_Dispatch.h"

#include <map>
#include <string>

namespace gr::gles2::test {

// Answers glGetString(GL_EXTENSIONS) and chosen glGetIntegerv limits with given values while it
// lives; everything else goes to the real driver. One at a time.
class GLFakeDriver {
public:
    explicit GLFakeDriver(const std::string& extensions) : m_saved(gl()) {
        s_extensions = extensions;
        s_integers.clear();
        s_real = m_saved;
        gl().GetString = &getString;
        gl().GetIntegerv = &getIntegerv;
    }
    ~GLFakeDriver() { gl() = m_saved; }

    GLFakeDriver(const GLFakeDriver&) = delete;
    GLFakeDriver& operator=(const GLFakeDriver&) = delete;

    void setInteger(GLenum name, GLint value) { s_integers[name] = value; }

private:
    static const GLubyte* getString(GLenum name) {
        if (name == GL_EXTENSIONS) return reinterpret_cast<const GLubyte*>(s_extensions.c_str());
        return s_real.GetString(name);
    }
    static void getIntegerv(GLenum name, GLint* data) {
        auto found = s_integers.find(name);
        if (found == s_integers.end()) return s_real.GetIntegerv(name, data);
        *data = found->second;
    }

    static inline std::string s_extensions;
    static inline std::map<GLenum, GLint> s_integers;
    static inline GL_Dispatch s_real;
    GL_Dispatch m_saved;
};

} // namespace gr::gles2::test
