#pragma once

#include "gr/DIPrimitive.h"
#include "gr/VertexDataType.h"
#include "lang/Ptr.h"

#include <cstdint>

namespace gr::gles2 {

class GL_Context;

// A primitive whose streams are mirrored in GL buffer objects, drawn inside a shader pass with each
// stream bound to the current program's attribute of the same data type.
class GL_Primitive : public DIPrimitive {
public:
    // Draws read the CPU streams directly; no buffer objects are made.
    static constexpr int USAGE_CLIENT_MEMORY = 4;

    GL_Primitive(GL_Context* context, int type, const VertexFormat& format, uint64_t vertexCount,
                 uint64_t indexCount, int usage);
    ~GL_Primitive() override;

    void lock(int mode) override;
    // Uploads the streams written under a write lock.
    void unlock() override;
    void setShader(Shader* shader) override;
    // Must run inside a shader pass.
    void draw() override;
    int getPrimitiveType() const override { return m_primitiveType; }
    Shader* getShader() const override { return m_shader.ptr(); }
    void createStreams(const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount) override;
    void destroyStreams() override;

    int getUsage() const { return m_usage; }
    // Whether the driver has buffer objects; every primitive made asks again.
    static bool hasBufferObjects();

private:
    GL_Context* m_context;
    lang::Ptr<Shader> m_shader;
    uint32_t m_indexBuffer = 0;
    uint32_t m_vertexBuffers[DT_COUNT] = {};
    int32_t m_primitiveType;
    int32_t m_lockMode = 0;
    int32_t m_usage;
};

} // namespace gr::gles2
