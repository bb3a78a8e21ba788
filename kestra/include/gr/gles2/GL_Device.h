#pragma once

#include "gr/dev/Device.h"

namespace gr::gles2 {

class GL_Shader;

// Draws triangle lists from caller-described vertex memory with the program of the first pass of
// the first technique of its shader; the caller has begun a pass of that shader.
class GL_Device : public dev::Device {
public:
    void setShader(Shader* shader) override;
    void drawTriangles(int triangleCount, const dev::VertexLayout& layout, const void* vertices) override;

private:
    GL_Shader* m_shader = nullptr;
};

} // namespace gr::gles2
