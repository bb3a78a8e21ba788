/*
 * A primitive that holds its shader and the vertex storage set up through its base class, and
 * hands itself to a callback instead of drawing, so the callback can read it at the moment of the
 * draw.
 */
#pragma once

#include "gr/DIPrimitive.h"
#include "gr/Shader.h"
#include "lang/Ptr.h"

#include <functional>

namespace gr::test {

// A CPU-side primitive of a given type whose draw only calls back.
class TestPrimitive : public DIPrimitive {
public:
    TestPrimitive(int type, const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount)
        : m_type(type) {
        setup(format, vertexCount, indexCount);
    }

    void setShader(Shader* shader) override { m_shader = shader; }
    Shader* getShader() const override { return m_shader.ptr(); }
    int getPrimitiveType() const override { return m_type; }
    void draw() override {
        // Calling an empty std::function throws, so without a callback draw does nothing.
        if (onDraw) onDraw(*this);
    }

    std::function<void(TestPrimitive&)> onDraw;

private:
    int m_type;
    lang::Ptr<Shader> m_shader;
};

} // namespace gr::test
