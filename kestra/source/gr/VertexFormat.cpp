/*
 * Records one component format per vertex data type, where 0 means the type is absent, and derives
 * the vertex size from those entries.
 */
#include "gr/VertexFormat.h"

#include "gr/VertexComponentFormat.h"
#include "gr/VertexDataType.h"

#include <cstring>

namespace gr {

int VertexFormat::getFormat(int dataType) const {
    if (dataType < 0 || dataType >= DT_COUNT) return 0;
    return m_formats[dataType];
}

void VertexFormat::setFormat(int dataType, int format) {
    if (dataType < 0 || dataType >= DT_COUNT) return;
    // An invalid format is stored as 0, so it removes the component instead of keeping the old
    // one.
    m_formats[dataType] = static_cast<uint8_t>(format >= 0 && format < VCF_END ? format : 0);
}

// Takes the first free texture slot; when all four are in use the call changes nothing.
void VertexFormat::addTexCoord(int format) {
    for (int t = DT_TEX0; t <= DT_TEX3; ++t) {
        if (getFormat(t) == 0) {
            setFormat(t, format);
            return;
        }
    }
}

int VertexFormat::getVertexSize() const {
    int size = 0;
    for (int t = 0; t < DT_COUNT; ++t)
        if (const int f = getFormat(t)) size += getAlignedComponentSize(f, m_componentAlignment);
    const int alignment = m_vertexAlignment < 1 ? 1 : m_vertexAlignment;
    return (size + alignment - 1) / alignment * alignment;
}

bool VertexFormat::operator==(const VertexFormat& other) const {
    return std::memcmp(m_formats, other.m_formats, sizeof m_formats) == 0;
}

} // namespace gr
