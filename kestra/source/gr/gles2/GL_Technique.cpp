/*
 * Holds a named list of passes in the order they were added; copying a technique copies each pass
 * too.
 */
#include "gr/gles2/GL_Technique.h"

namespace gr::gles2 {

GL_Technique::GL_Technique(const std::string& name) : m_name(name) {}

GL_Technique::GL_Technique(const GL_Technique& other) : lang::Object(), m_name(other.m_name) {
    for (const auto& pass : other.m_passes)
        m_passes.push_back(new GL_Pass(*pass));
}

void GL_Technique::addPass(GL_Pass* pass) {
    m_passes.push_back(pass);
}

} // namespace gr::gles2
