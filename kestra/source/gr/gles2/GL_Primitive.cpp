/*
 * Draws indexed or plain vertices, either from client memory or from GL buffers filled from it.
 * createStreams makes the buffers, unlock copies the streams into them after a write lock, and
 * draw points the attributes of the current program at them. draw has to run between
 * GL_Pass::begin and end. Without buffer object support, primitives fall back to client memory.
 */
#include "gr/gles2/GL_Primitive.h"

#include "GL_Bindings.h"
#include "gr/GraphicsException.h"
#include "gr/Shader.h"
#include "gr/VertexComponentFormat.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Shader_Platform.h"

#include <cstring>

namespace gr::gles2 {

namespace {

// Result of the latest detection, shared by all primitives and read by GL_Device. It is false
// until the first primitive is constructed.
bool bufferObjects = false;

GLenum drawMode(int primitiveType) {
    switch (primitiveType) {
    case PRIMITIVE_LINES:
        return GL_LINES;
    case PRIMITIVE_LINE_STRIP:
        return GL_LINE_STRIP;
    case PRIMITIVE_TRIANGLES:
        return GL_TRIANGLES;
    case PRIMITIVE_TRIANGLE_STRIP:
        return GL_TRIANGLE_STRIP;
    case PRIMITIVE_TRIANGLE_FAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_POINTS;
    }
}

// Deleting a bound buffer unbinds it in GL; the cache must not go on naming it.
void deleteBuffer(uint32_t& buffer) {
    // 0 names no buffer. The field is zeroed after the deletion, so a second call does nothing.
    if (!buffer) return;
    GL_StateCache& cache = GL_StateCache::current();
    if (cache.arrayBuffer == buffer) cache.arrayBuffer = 0;
    if (cache.elementArrayBuffer == buffer) cache.elementArrayBuffer = 0;
    gl().DeleteBuffers(1, &buffer);
    buffer = 0;
}

void uploadBuffer(uint32_t target, uint32_t buffer, size_t bytes, const void* data) {
    bindBuffer(target, buffer);
    gl().BufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    // With a buffer left bound, GL would take a later client memory pointer for an offset into it.
    bindBuffer(target, 0);
}

bool detectBufferObjects(const GL_Context& context) {
    // Core in OpenGL ES 2, where drivers name no extension for them.
    const char* version = reinterpret_cast<const char*>(gl().GetString(GL_VERSION));
    // The space at the end of the prefix matters: "OpenGL ES 2.0" matches, while the "OpenGL ES-CM
    // 1.1" of an older driver goes on to the extension test.
    if (version && std::strncmp(version, "OpenGL ES ", 10) == 0) return true;
    return context.hasExtension("GL_ARB_vertex_buffer_object") ||
           context.hasExtension("GL_OES_vertex_buffer_object");
}

} // namespace

bool GL_Primitive::hasBufferObjects() {
    return bufferObjects;
}

GL_Primitive::GL_Primitive(GL_Context* context, int type, const VertexFormat& format, uint64_t vertexCount,
                           uint64_t indexCount, int usage)
    : m_context(context), m_primitiveType(type), m_usage(usage) {
    bufferObjects = detectBufferObjects(*context);
    // createStreams and destroyStreams decide by m_usage whether there are GL buffers, so the
    // fallback is settled before setup runs.
    if (!bufferObjects) m_usage = USAGE_CLIENT_MEMORY;
    VertexFormat aligned = format;
    aligned.setComponentAlignment(4);
    setup(aligned, vertexCount, indexCount);
}

GL_Primitive::~GL_Primitive() {
    // The base destructor can no longer reach this class's override, so the GL buffers have to be
    // deleted here.
    destroyStreams();
    m_shader = nullptr;
}

void GL_Primitive::lock(int mode) {
    // Kept for unlock, which uploads only after a write lock.
    m_lockMode = mode;
}

void GL_Primitive::setShader(Shader* shader) {
    m_shader = shader;
}

void GL_Primitive::createStreams(const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount) {
    DIPrimitive::createStreams(format, vertexCount, indexCount);
    if (m_usage == USAGE_CLIENT_MEMORY) return;
    if (indexCount % 65536 != 0) gl().GenBuffers(1, &m_indexBuffer);
    for (int t = 0; t < DT_COUNT; ++t) {
        if (!format.getFormat(t)) continue;
        gl().GenBuffers(1, &m_vertexBuffers[t]);
        // Interleaved vertices share one buffer, kept under the first data type present. unlock
        // and draw look for it in the same slot.
        if (isInterleaved()) break;
    }
}

void GL_Primitive::destroyStreams() {
    DIPrimitive::destroyStreams();
    if (m_usage == USAGE_CLIENT_MEMORY) return;
    deleteBuffer(m_indexBuffer);
    for (uint32_t& buffer : m_vertexBuffers)
        deleteBuffer(buffer);
}

void GL_Primitive::unlock() {
    if (m_usage != USAGE_CLIENT_MEMORY && (m_lockMode & LOCK_WRITE)) {
        // A lock with LOCK_VERTICES leaves the index buffer as it is.
        if (!(m_lockMode & LOCK_VERTICES) && m_indexBuffer) {
            uint8_t* indices = nullptr;
            size_t stride = 0;
            getIndexStream(&indices, &stride);
            // Indices are 16 bits wide, so 36 of them take 72 bytes.
            uploadBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer, getIndexCount() * 2, indices);
        }
        const VertexFormat& format = getVertexFormat();
        for (int t = 0; t < DT_COUNT; ++t) {
            if (!format.getFormat(t)) continue;
            uint8_t* data = nullptr;
            size_t stride = 0;
            getVertexStream(t, &data, &stride);
            if (isInterleaved()) {
                // One buffer from the first stream present holds every vertex whole.
                uploadBuffer(GL_ARRAY_BUFFER, m_vertexBuffers[t], getVertexCount() * format.getVertexSize(),
                             data);
                break;
            }
            uploadBuffer(GL_ARRAY_BUFFER, m_vertexBuffers[t], getVertexCount() * stride, data);
        }
    }
    // A second unlock without a new lock thus uploads nothing.
    m_lockMode = 0;
}

void GL_Primitive::draw() {
    GL_Shader_Platform* program = GL_Shader_Platform::getCurrent();
    if (!program) throw GraphicsException("Primitive drawn outside a shader pass");

    const bool indexed = getIndexCount() != 0;
    if (m_shader && m_shader->getSortMode() != 0 && m_primitiveType == PRIMITIVE_TRIANGLES &&
        (indexed ? getIndexCount() : getVertexCount()) > 2) {
        // Sorting rewrites the data, so it needs a write lock, whose unlock uploads the new order.
        // This has to come before the bindings below, because an upload leaves buffer 0 bound.
        lock(LOCK_READ | LOCK_WRITE);
        const auto& bones = m_context->getBoneMatrices();
        sortTriangles(m_shader->getSortMode(), m_context->getSortCameraPosition(),
                      m_context->getSortWorldMatrix(), bones.data(), bones.size(),
                      m_context->getSortScratch());
        unlock();
    }

    const bool clientMemory = m_usage == USAGE_CLIENT_MEMORY;
    const VertexFormat& format = getVertexFormat();
    int firstPresent = -1;
    for (int t = 0; t < DT_COUNT && firstPresent < 0; ++t)
        if (format.getFormat(t)) firstPresent = t;
    // With a buffer bound, GL reads attribute pointers as offsets into it, so client memory needs
    // buffer 0. Interleaved data binds its one buffer here; separate streams bind their own in the
    // loop below.
    if (bufferObjects) {
        if (clientMemory)
            bindBuffer(GL_ARRAY_BUFFER, 0);
        else if (isInterleaved() && firstPresent >= 0)
            bindBuffer(GL_ARRAY_BUFFER, m_vertexBuffers[firstPresent]);
    }

    uint8_t* first = nullptr;
    size_t firstStride = 0;
    if (firstPresent >= 0) getVertexStream(firstPresent, &first, &firstStride);
    int enabled[DT_COUNT];
    int enabledCount = 0;
    for (int t = 0; t < DT_COUNT; ++t) {
        const int f = format.getFormat(t);
        if (!f) continue;
        const int location = program->getAttributeLocation(t);
        if (location == -1) continue;
        gl().EnableVertexAttribArray(static_cast<GLuint>(location));
        enabled[enabledCount++] = location;
        uint8_t* data = nullptr;
        size_t stride = 0;
        getVertexStream(t, &data, &stride);
        const void* pointer = data;
        if (!clientMemory) {
            if (isInterleaved()) {
                // Distance from the first component of the vertex, used as an offset into the
                // buffer: a colour 12 bytes after the position gives 12. A separate stream starts
                // at offset 0 of its own buffer instead.
                pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(data - first));
            } else {
                bindBuffer(GL_ARRAY_BUFFER, m_vertexBuffers[t]);
                pointer = nullptr;
            }
        }
        const int count = getComponentCount(f);
        // Bytes per component, which choose the GL type below: 12 bytes for 3 components give 4
        // and so GL_FLOAT. A count of 0 must not be divided by.
        const int bytes = count ? getComponentSize(f) / count : 0;
        GLenum type = GL_BYTE;
        if (bytes == 4)
            type = GL_FLOAT;
        else if (bytes == 2)
            type = GL_SHORT;
        else if (t == DT_DIFFUSE)
            type = GL_UNSIGNED_BYTE;
        // Only one-byte components are normalized, so a diffuse value of 255 reaches the shader as
        // 1.0.
        gl().VertexAttribPointer(static_cast<GLuint>(location), count, type, bytes == 1 ? GL_TRUE : GL_FALSE,
                                 static_cast<GLsizei>(stride), pointer);
    }

    const GLenum mode = drawMode(m_primitiveType);
    Context::Statistics& statistics = m_context->getStatistics();
    const uint64_t vertices = getVertexEnd() - getVertexBegin();
    if (indexed) {
        // createStreams makes no index buffer for client memory, so this binds 0 there and GL
        // accepts a plain pointer.
        if (bufferObjects) bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        uint8_t* indices = nullptr;
        size_t stride = 0;
        if (clientMemory) getIndexStream(&indices, &stride);
        const uint64_t count = getIndexEnd() - getIndexBegin();
        // In a buffer the start is an offset, not a pointer.
        const uintptr_t base = reinterpret_cast<uintptr_t>(indices) + 2 * getIndexBegin();
        gl().DrawElements(mode, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                          reinterpret_cast<const void*>(base));
        statistics.verticesDrawn += vertices;
        statistics.trianglesDrawn += count / 3;
    } else {
        if (bufferObjects && GL_StateCache::current().elementArrayBuffer != 0)
            bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl().DrawArrays(mode, static_cast<GLint>(getVertexBegin()), static_cast<GLsizei>(vertices));
        statistics.verticesDrawn += vertices;
        // Fewer than three vertices of a strip, fan, line or point list make no triangle.
        statistics.trianglesDrawn +=
            m_primitiveType == PRIMITIVE_TRIANGLES ? vertices / 3 : (vertices > 2 ? vertices - 2 : 0);
    }
    statistics.drawCalls += 1;

    // An array left enabled would be read by the next draw through an outdated pointer.
    for (int i = 0; i < enabledCount; ++i)
        gl().DisableVertexAttribArray(static_cast<GLuint>(enabled[i]));
}

} // namespace gr::gles2
