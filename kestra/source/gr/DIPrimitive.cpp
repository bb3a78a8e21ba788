/*
 * Keeps the CPU-side vertex and index data of an indexed primitive in one memory block, m_storage,
 * and edits it there. setup must run first: it records the format and counts and has createStreams
 * lay out the block. The typed setters and getters go through setVertexData and getVertexData,
 * which convert between four floats per vertex and the stored format. On top of these,
 * buildBonePalette renumbers the bones to a compact palette and sortTriangles reorders the index
 * stream by distance. Without storage, or for a component the format lacks, stream reads and
 * writes do nothing.
 */
#include "gr/DIPrimitive.h"

#include "gr/VertexComponentFormat.h"
#include "gr/VertexDataType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gr {

namespace {

// Number of stream pointers at the head of m_storage. DT_COUNT may not exceed it and INDEX_STREAM
// must stay below it, or the table would run into the vertex data.
constexpr int TABLE_ENTRIES = 13;
constexpr size_t TABLE_BYTES = TABLE_ENTRIES * sizeof(uint8_t*);

// Uses memcpy because the index stream follows the vertex runs and may lack two-byte alignment.
uint16_t readIndex(const uint8_t* indices, size_t i) {
    uint16_t v;
    std::memcpy(&v, indices + i * 2, 2);
    return v;
}

void writeIndex(uint8_t* indices, size_t i, uint16_t v) {
    std::memcpy(indices + i * 2, &v, 2);
}

} // namespace

DIPrimitive::DIPrimitive() = default;

DIPrimitive::~DIPrimitive() {
    // A backend's destroyStreams has already run in its own destructor; this frees the CPU side.
    clear();
    m_storage.reset();
}

void DIPrimitive::clear() {
    m_bonePaletteSize = 0;
    m_format = VertexFormat();
    m_vertexCount = m_indexCount = 0;
    m_vertexBegin = m_vertexEnd = m_indexBegin = m_indexEnd = 0;
    m_bonePalette.reset();
}

void DIPrimitive::setup(const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount) {
    clear();
    destroyStreams();
    m_format = format;
    m_vertexCount = vertexCount;
    // Counts wrap at 65536, so 70000 becomes 4464. createStreams gets the raw count and wraps it
    // the same way, which keeps m_indexCount in step with the block.
    m_indexCount = indexCount % 65536;
    m_vertexBegin = 0;
    m_vertexEnd = vertexCount;
    m_indexBegin = 0;
    m_indexEnd = m_indexCount;
    createStreams(format, vertexCount, indexCount);
}

// The block holds the pointer table, then one run per component in the format, then the 16-bit
// indices, all zeroed. For 4 vertices with aligned sizes of 16 and 4 bytes, the runs start 0 and
// 64 bytes after the table and the indices at 80.
void DIPrimitive::createStreams(const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount) {
    indexCount %= 65536;
    // getVertexSize must cover the sum of the aligned component sizes used below, or the runs
    // would pass the end of the block.
    const size_t dataBytes = vertexCount * format.getVertexSize() + 2 * indexCount;
    m_storage.reset(new uint8_t[TABLE_BYTES + dataBytes]());
    uint8_t** table = reinterpret_cast<uint8_t**>(m_storage.get());
    uint8_t* next = m_storage.get() + TABLE_BYTES;
    for (int t = 0; t < DT_COUNT; ++t) {
        table[t] = nullptr;
        if (const int f = format.getFormat(t)) {
            table[t] = next;
            next += vertexCount * getAlignedComponentSize(f, format.getComponentAlignment());
        }
    }
    table[INDEX_STREAM] = indexCount ? next : nullptr;
}

void DIPrimitive::destroyStreams() {
    m_storage.reset();
}

uint8_t* DIPrimitive::stream(int entry) const {
    if (!m_storage) return nullptr;
    return reinterpret_cast<uint8_t* const*>(m_storage.get())[entry];
}

void DIPrimitive::getVertexStream(int dataType, uint8_t** data, size_t* stride) {
    const int f = m_format.getFormat(dataType);
    *data = f ? stream(dataType) : nullptr;
    *stride = *data ? getAlignedComponentSize(f, m_format.getComponentAlignment()) : 0;
}

void DIPrimitive::getIndexStream(uint8_t** data, size_t* stride) {
    *data = stream(INDEX_STREAM);
    *stride = *data ? 2 : 0;
}

// Source data is tightly packed in sourceFormat. Returns the number of vertices written, 0 when
// the format lacks the component. The caller keeps first + count within the vertex count.
size_t DIPrimitive::setVertexData(int dataType, size_t first, const void* data, int sourceFormat,
                                  size_t count) {
    uint8_t* dst = nullptr;
    size_t stride = 0;
    getVertexStream(dataType, &dst, &stride);
    if (!dst) return 0;
    convertComponents(dst + first * stride, stride, m_format.getFormat(dataType),
                      static_cast<const uint8_t*>(data), getComponentSize(sourceFormat), sourceFormat, count);
    return count;
}

// Writes four floats per vertex. When the component is missing, out keeps its old contents, so
// callers below fill it with zeros first.
void DIPrimitive::getVertexData(int dataType, size_t first, float* out, size_t count) const {
    const int f = m_format.getFormat(dataType);
    const uint8_t* src = f ? stream(dataType) : nullptr;
    if (!src) return;
    const size_t stride = getAlignedComponentSize(f, m_format.getComponentAlignment());
    convertComponents(reinterpret_cast<uint8_t*>(out), 16, VCF_FLOAT4, src + first * stride, stride, f,
                      count);
}

void DIPrimitive::setPositions(size_t first, const float* d, size_t n) {
    setVertexData(DT_POSITION, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setTransformedPositions(size_t first, const float* d, size_t n) {
    setVertexData(DT_POSITIONT, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setNormals(size_t first, const float* d, size_t n) {
    setVertexData(DT_NORMAL, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setDiffuse(size_t first, const float* d, size_t n) {
    setVertexData(DT_DIFFUSE, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setSpecular(size_t first, const float* d, size_t n) {
    setVertexData(DT_SPECULAR, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setTangents(size_t first, const float* d, size_t n) {
    setVertexData(DT_TANGENT, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setBoneWeights(size_t first, const float* d, size_t n) {
    setVertexData(DT_BONEWEIGHTS, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setBoneIndices(size_t first, const float* d, size_t n) {
    setVertexData(DT_BONEINDICES, first, d, VCF_FLOAT4, n);
}
void DIPrimitive::setTexCoords(size_t first, int layer, const float* d, size_t n) {
    if (layer >= 0 && layer < 4) setVertexData(DT_TEX0 + layer, first, d, VCF_FLOAT4, n);
}

void DIPrimitive::getPositions(size_t first, float* o, size_t n) const {
    getVertexData(DT_POSITION, first, o, n);
}
void DIPrimitive::getNormals(size_t first, float* o, size_t n) const {
    getVertexData(DT_NORMAL, first, o, n);
}
void DIPrimitive::getDiffuse(size_t first, float* o, size_t n) const {
    getVertexData(DT_DIFFUSE, first, o, n);
}
void DIPrimitive::getSpecular(size_t first, float* o, size_t n) const {
    getVertexData(DT_SPECULAR, first, o, n);
}
void DIPrimitive::getTangents(size_t first, float* o, size_t n) const {
    getVertexData(DT_TANGENT, first, o, n);
}
void DIPrimitive::getBoneWeights(size_t first, float* o, size_t n) const {
    getVertexData(DT_BONEWEIGHTS, first, o, n);
}
void DIPrimitive::getBoneIndices(size_t first, float* o, size_t n) const {
    getVertexData(DT_BONEINDICES, first, o, n);
}
void DIPrimitive::getTexCoords(size_t first, int layer, float* o, size_t n) const {
    if (layer >= 0 && layer < 4) getVertexData(DT_TEX0 + layer, first, o, n);
}

void DIPrimitive::setAuxVector(const float v[4]) {
    std::copy(v, v + 4, m_auxVector);
}

void DIPrimitive::setAuxVector2(const float v[4]) {
    std::copy(v, v + 4, m_auxVector2);
    m_auxVector2IsIdentity = v[0] == 1 && v[1] == 0 && v[2] == 0 && v[3] == 0;
}

void DIPrimitive::setBounds(const float a[3], const float b[3], float radius) {
    std::copy(a, a + 3, m_boundsA);
    std::copy(b, b + 3, m_boundsB);
    m_boundsRadius = radius;
}

// Accepts indices of 1, 2 or 4 bytes; for another width nothing is written. Storage is 16-bit, so
// a 4-byte value keeps its low half: 65537 is stored as 1.
void DIPrimitive::setIndices(size_t first, const void* data, int indexBytes, size_t count) {
    uint8_t* dst = stream(INDEX_STREAM);
    if (!dst) return;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        switch (indexBytes) {
        case 1:
            v = src[i];
            break;
        case 2: {
            uint16_t s;
            std::memcpy(&s, src + i * 2, 2);
            v = s;
            break;
        }
        case 4:
            std::memcpy(&v, src + i * 4, 4);
            break;
        default:
            return;
        }
        writeIndex(dst, first + i, static_cast<uint16_t>(v));
    }
}

void DIPrimitive::setIndices(size_t first, const uint32_t* data, size_t count) {
    setIndices(first, data, 4, count);
}

void DIPrimitive::getIndices(size_t first, uint32_t* out, size_t count) const {
    const uint8_t* src = stream(INDEX_STREAM);
    if (!src) return;
    for (size_t i = 0; i < count; ++i)
        out[i] = readIndex(src, first + i);
}

void DIPrimitive::setBonePalette(const uint8_t* bones, size_t count) {
    count = std::min<size_t>(count, 255);
    // The old palette is freed before the copy, so bones must not point into it.
    m_bonePalette.reset(count ? new uint8_t[count] : nullptr);
    if (count) std::memcpy(m_bonePalette.get(), bones, count);
    m_bonePaletteSize = static_cast<uint8_t>(count);
}

// Bone indices outside 0 to 254 count as unused: the palette has no place for them.
static int boneIndex(float value) {
    return value >= 0.0f && value < 255.0f ? static_cast<int>(value) : -1;
}

// The first pass marks each bone that some vertex uses with a positive weight. The used bones are
// then numbered in ascending order, and the second pass replaces the vertices' bone numbers by
// palette slots. With bones 2, 7 and 9 in use the palette is {2, 7, 9} and index 7 becomes 1. Run
// it once per set of bone indices: a second run would take the slots for bone numbers and lose the
// real ones.
void DIPrimitive::buildBonePalette() {
    if (!m_format.getFormat(DT_BONEINDICES)) return;
    bool used[255] = {};
    int usedCount = 0;
    for (uint64_t v = 0; v < m_vertexCount; ++v) {
        float weights[4] = {0, 0, 0, 0};
        float indices[4] = {0, 0, 0, 0};
        getBoneWeights(v, weights, 1);
        getBoneIndices(v, indices, 1);
        for (int k = 0; k < 4; ++k) {
            const int bone = boneIndex(indices[k]);
            if (weights[k] > 0.0f && bone >= 0 && !used[bone]) {
                used[bone] = true;
                ++usedCount;
            }
        }
    }
    uint8_t palette[255];
    uint8_t reverse[255] = {};
    int n = 0;
    for (int bone = 0; bone < 255; ++bone) {
        if (!used[bone]) continue;
        reverse[bone] = static_cast<uint8_t>(n);
        palette[n++] = static_cast<uint8_t>(bone);
    }
    setBonePalette(palette, static_cast<size_t>(usedCount));
    for (uint64_t v = 0; v < m_vertexCount; ++v) {
        float indices[4] = {0, 0, 0, 0};
        getBoneIndices(v, indices, 1);
        for (float& index : indices) {
            const int bone = boneIndex(index);
            // A bone that no positive weight uses has no slot; its index becomes 0, as does one
            // outside the range.
            index = bone >= 0 ? reverse[bone] : 0.0f;
        }
        setBoneIndices(v, indices, 1);
    }
}

namespace {

float squaredDistance(const math::float4& a, const math::float4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

// The position through a bone matrix's rotation rows and its translation in elements 12 to 14.
math::float3 boneTransform(const math::float4x4& m, const float p[4]) {
    const float* e = &m.m[0][0];
    return {e[0] * p[0] + e[1] * p[1] + e[2] * p[2] + e[12], e[4] * p[0] + e[5] * p[1] + e[6] * p[2] + e[13],
            e[8] * p[0] + e[9] * p[1] + e[10] * p[2] + e[14]};
}

} // namespace

// Each triangle is measured at its centroid, and the mode sets both the reference point and the
// direction. Modes 1 and 2 measure from cameraPosition, 3 and 4 from the centre of the positions'
// bounding box. Modes 2 and 3 put the nearest triangle first, 1 and 4 the farthest: distances 5,
// 2, 9 come out as 2, 5, 9 in mode 2 and as 9, 5, 2 in mode 1.
void DIPrimitive::sortTriangles(int sortMode, const math::float4& cameraPosition,
                                const math::float4x4& worldMatrix, const math::float4x4* boneMatrices,
                                size_t boneCount, std::vector<uint8_t>& scratch) {
    uint8_t* indices = stream(INDEX_STREAM);
    if (getPrimitiveType() != PRIMITIVE_TRIANGLES || !indices || sortMode < 1 || sortMode > 4) return;
    // Spare indices after the last full triangle stay where they are: 8 indices give 2 sorted
    // triangles and 2 untouched indices.
    const size_t n = m_indexCount / 3;
    if (n == 0) return;
    // One buffer holds three parts: n float keys, n 16-bit triangle numbers, then the sorted copy
    // of the indices. The floats come first to keep each part aligned. For 6 indices that is 8 + 4
    // + 12 = 24 bytes.
    scratch.resize(n * sizeof(float) + n * 2 + m_indexCount * 2);
    float* keys = reinterpret_cast<float*>(scratch.data());
    uint16_t* order = reinterpret_cast<uint16_t*>(scratch.data() + n * sizeof(float));
    uint8_t* sorted = scratch.data() + n * sizeof(float) + n * 2;

    math::float4 reference = cameraPosition;
    math::float4x4 world = worldMatrix;
    if (sortMode >= 3) {
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (uint64_t v = 0; v < m_vertexCount; ++v) {
            float p[4] = {0, 0, 0, 0};
            getPositions(v, p, 1);
            for (int k = 0; k < 3; ++k) {
                lo[k] = v == 0 ? p[k] : std::min(lo[k], p[k]);
                hi[k] = v == 0 ? p[k] : std::max(hi[k], p[k]);
            }
        }
        reference = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f, 1.0f};
        // The box centre is in the primitive's own space, so the caller's world matrix and bones
        // are left out of the measure.
        world = math::float4x4(1.0f);
        boneCount = 0;
    }
    const bool skinned = boneCount > 0 && m_format.getFormat(DT_BONEWEIGHTS) != 0;

    for (size_t t = 0; t < n; ++t) {
        // Fits in 16 bits: at most 65535 indices make at most 21845 triangles.
        order[t] = static_cast<uint16_t>(t);
        float p[3][4] = {};
        // An index past the vertices reads nothing rather than outside the stream.
        for (int k = 0; k < 3; ++k) {
            const uint16_t vertex = readIndex(indices, t * 3 + k);
            if (vertex < m_vertexCount) getPositions(vertex, p[k], 1);
        }
        if (!skinned) {
            const float third = 0.33333334f;
            const math::float4 centroid((p[0][0] + p[1][0] + p[2][0]) * third,
                                        (p[0][1] + p[1][1] + p[2][1]) * third,
                                        (p[0][2] + p[1][2] + p[2][2]) * third, 1.0f);
            // Squared distances sort the same way as real ones, so no root is taken.
            keys[t] = squaredDistance(math::mul(world, centroid), reference);
            continue;
        }
        // The world matrix plays no part in this branch; the bone matrices must lead straight to
        // the space of cameraPosition.
        math::float4 sum(0, 0, 0, 1);
        for (int k = 0; k < 3; ++k) {
            const uint16_t vertex = readIndex(indices, t * 3 + k);
            if (vertex >= m_vertexCount) continue;
            float weights[4] = {0, 0, 0, 0};
            float bones[4] = {0, 0, 0, 0};
            getBoneWeights(vertex, weights, 1);
            getBoneIndices(vertex, bones, 1);
            // Only the first two influences count, and the second weight is derived, not taken
            // from the stream: 0.75 gives 0.75 and 0.25. Both are divided by 3 below because each
            // corner gives a third of the centroid.
            const float influence[2] = {weights[0], 1.0f - weights[0]};
            for (int i = 0; i < 2; ++i) {
                const int bone = boneIndex(bones[i]);
                // An index past the bone array adds nothing rather than reading outside it.
                if (bone < 0 || static_cast<size_t>(bone) >= boneCount) continue;
                const math::float3 q = boneTransform(boneMatrices[bone], p[k]);
                const float w = influence[i] / 3.0f;
                sum.x += w * q.x;
                sum.y += w * q.y;
                sum.z += w * q.z;
            }
        }
        keys[t] = squaredDistance(sum, reference);
    }

    // Not-a-number keys would break the ordering that the sort relies on.
    for (size_t t = 0; t < n; ++t)
        if (std::isnan(keys[t])) keys[t] = 0.0f;
    const bool nearestFirst = sortMode == 2 || sortMode == 3;
    // Triangles with equal keys may end in either order, as std::sort is not stable.
    std::sort(order, order + n, [keys, nearestFirst](uint16_t a, uint16_t b) {
        return nearestFirst ? keys[a] < keys[b] : keys[a] > keys[b];
    });
    // The triangles are gathered in scratch first, since moving them in place would overwrite ones
    // still to be copied. Six bytes are three 16-bit indices.
    for (size_t t = 0; t < n; ++t)
        std::memcpy(sorted + t * 6, indices + order[t] * 6, 6);
    std::memcpy(indices, sorted, n * 6);
}

} // namespace gr
