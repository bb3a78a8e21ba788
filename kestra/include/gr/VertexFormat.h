#pragma once

#include <cstdint>

namespace gr {

// A vertex layout: the VertexComponentFormat of each of the twelve vertex data types (0: absent),
// and the alignments that raise component and vertex sizes. A format takes a byte, as four bits
// cannot hold VCF_HALF4.
class VertexFormat {
public:
    VertexFormat() = default;

    // The format of a data type (DT_POSITION ...); 0 when absent.
    int getFormat(int dataType) const;
    void setFormat(int dataType, int format);

    void setPosition(int format) { setFormat(0, format); }
    void setDiffuse(int format) { setFormat(5, format); }
    // Sets the first unused texture layer (DT_TEX0 to DT_TEX3); nothing when all four are used.
    void addTexCoord(int format);

    void setComponentAlignment(int alignment) { m_componentAlignment = static_cast<uint8_t>(alignment); }
    int getComponentAlignment() const { return m_componentAlignment; }
    void setVertexAlignment(int alignment) { m_vertexAlignment = static_cast<uint8_t>(alignment); }
    int getVertexAlignment() const { return m_vertexAlignment; }

    // The aligned sizes of the present components, raised to a multiple of the vertex alignment.
    int getVertexSize() const;

    // Compares the formats only, not the alignments.
    bool operator==(const VertexFormat& other) const;

private:
    uint8_t m_formats[12] = {};
    uint8_t m_vertexAlignment = 1;
    uint8_t m_componentAlignment = 1;
};

} // namespace gr
