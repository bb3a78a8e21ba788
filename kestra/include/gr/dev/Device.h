#pragma once

#include "lang/Object.h"

#include <cstdint>

namespace gr {
class Shader;
}

namespace gr::dev {

// One attribute of a caller-described vertex layout.
struct VertexElement {
    // Bytes from the start of the vertex.
    int32_t offset;
    // Bits 0 to 1: component count minus 1; bits 4 to 7: component type (1 byte, 2 unsigned byte,
    // 3 short, 4 unsigned short, 5 float).
    int32_t format;
    // 0x10 position, 0x20 first texture coordinate, 0x30 diffuse colour.
    int32_t usage;
    int32_t reserved;
    uint8_t normalized;
};

struct VertexLayout {
    int32_t count;
    // Bytes from one vertex to the next.
    int32_t stride;
    const VertexElement* elements;
};

// Draws triangle lists from vertex memory described by the caller, inside a pass of its shader.
class Device : public lang::Object {
public:
    virtual void setShader(Shader* shader) = 0;
    virtual void drawTriangles(int triangleCount, const VertexLayout& layout, const void* vertices) = 0;
};

} // namespace gr::dev
