#pragma once

#include "gr/gles2/GL_Pass.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <string>
#include <vector>

namespace gr::gles2 {

// A named, ordered list of passes. A copy holds copies of the passes.
class GL_Technique : public lang::Object {
public:
    explicit GL_Technique(const std::string& name);
    GL_Technique(const GL_Technique& other);

    GL_Technique& operator=(const GL_Technique&) = delete;

    const std::string& getName() const { return m_name; }
    const std::vector<lang::Ptr<GL_Pass>>& getPasses() const { return m_passes; }
    void addPass(GL_Pass* pass);

private:
    std::string m_name;
    std::vector<lang::Ptr<GL_Pass>> m_passes;
};

} // namespace gr::gles2
