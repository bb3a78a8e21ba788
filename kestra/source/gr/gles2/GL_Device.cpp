/*
 * Draws triangles straight from client memory, using the first pass of the first technique of the
 * shader given to setShader. Vertex elements are matched to the program's attributes, and those
 * without a match are skipped. drawTriangles does not make the program current, so that has to
 * happen before the call.
 */
#include "gr/gles2/GL_Device.h"

#include "GL_Bindings.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Pass.h"
#include "gr/gles2/GL_Primitive.h"
#include "gr/gles2/GL_Shader.h"
#include "gr/gles2/GL_Shader_Platform.h"
#include "gr/gles2/GL_Technique.h"

namespace gr::gles2 {

namespace {

// Bits 4 to 7 hold the type, and bits 0 and 1 the component count less one: 0x53 means GL_FLOAT
// with 4 components.
GLenum componentType(int format) {
    switch ((format >> 4) & 0xF) {
    case 1:
        return GL_BYTE;
    case 2:
        return GL_UNSIGNED_BYTE;
    case 3:
        return GL_SHORT;
    case 4:
        return GL_UNSIGNED_SHORT;
    case 5:
        return GL_FLOAT;
    default:
        return GL_INVALID_ENUM;
    }
}

// -1 marks a usage without a data type; drawTriangles skips such an element.
int dataTypeOfUsage(int usage) {
    switch (usage) {
    case 0x10:
        return DT_POSITION;
    case 0x20:
        return DT_TEX0;
    case 0x30:
        return DT_DIFFUSE;
    default:
        return -1;
    }
}

} // namespace

void GL_Device::setShader(Shader* shader) {
    // A shader of another class becomes null here, and drawTriangles then throws.
    m_shader = dynamic_cast<GL_Shader*>(shader);
}

void GL_Device::drawTriangles(int triangleCount, const dev::VertexLayout& layout, const void* vertices) {
    if (!m_shader || m_shader->getTechniqueCount() == 0 || m_shader->getTechnique(0)->getPasses().empty())
        throw GraphicsException("Device has no shader pass to draw with");
    const GL_Shader_Platform& program = *m_shader->getTechnique(0)->getPasses()[0]->getProgram();

    // The pointers below are client memory.
    if (GL_Primitive::hasBufferObjects()) bindBuffer(GL_ARRAY_BUFFER, 0);
    int enabled[16];
    int enabledCount = 0;
    for (int i = 0; i < layout.count; ++i) {
        const dev::VertexElement& element = layout.elements[i];
        const int dataType = dataTypeOfUsage(element.usage);
        if (dataType < 0) continue;
        const int location = program.getAttributeLocation(dataType);
        if (location == -1) continue;
        gl().EnableVertexAttribArray(static_cast<GLuint>(location));
        if (enabledCount < 16) enabled[enabledCount++] = location;
        gl().VertexAttribPointer(static_cast<GLuint>(location), (element.format & 3) + 1,
                                 componentType(element.format), element.normalized ? GL_TRUE : GL_FALSE,
                                 layout.stride, static_cast<const uint8_t*>(vertices) + element.offset);
    }
    gl().DrawArrays(GL_TRIANGLES, 0, 3 * triangleCount);
    for (int i = 0; i < enabledCount; ++i)
        gl().DisableVertexAttribArray(static_cast<GLuint>(enabled[i]));
}

} // namespace gr::gles2
