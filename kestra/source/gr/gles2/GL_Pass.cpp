/*
 * Pairs a program with parsed render state: begin makes both current, and end clears the current
 * program, after which GL_Primitive::draw throws.
 */
#include "gr/gles2/GL_Pass.h"

namespace gr::gles2 {

GL_Pass::GL_Pass(const std::string& name) : m_name(name), m_program(new GL_Shader_Platform) {}

// The copy shares the program object with the original.
GL_Pass::GL_Pass(const GL_Pass& other)
    : lang::Object(), m_renderState(other.m_renderState), m_name(other.m_name), m_program(other.m_program) {}

void GL_Pass::setRenderState(const std::string& key, const std::string& value) {
    parseRenderState(m_renderState, key, value);
}

void GL_Pass::begin() {
    GL_Shader_Platform::setCurrent(m_program.ptr());
    applyRenderState(m_renderState);
}

void GL_Pass::end() {
    GL_Shader_Platform::setCurrent(nullptr);
}

} // namespace gr::gles2
