#pragma once

#include "gr/gles2/GL_Shader_Platform.h"
#include "gr/gles2/GL_StateCache.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <string>

namespace gr::gles2 {

// One GLSL program of an effect and the render states it draws under. Copies share the program
// and own their render states.
class GL_Pass : public lang::Object {
public:
    explicit GL_Pass(const std::string& name);
    GL_Pass(const GL_Pass& other);

    GL_Pass& operator=(const GL_Pass&) = delete;

    // Its program field holds the linked program's name.
    GL_StateCache& getRenderState() { return m_renderState; }
    const GL_StateCache& getRenderState() const { return m_renderState; }
    const std::string& getName() const { return m_name; }
    const lang::Ptr<GL_Shader_Platform>& getProgram() const { return m_program; }

    // One render state from effect-file text; throws for unknown keys and values.
    void setRenderState(const std::string& key, const std::string& value);

    // Makes the program current and applies the render states through the state cache.
    void begin();
    void end();

private:
    GL_StateCache m_renderState;
    std::string m_name;
    lang::Ptr<GL_Shader_Platform> m_program;
};

} // namespace gr::gles2
