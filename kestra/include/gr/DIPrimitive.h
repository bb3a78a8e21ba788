#pragma once

#include "gr/Primitive.h"
#include "math/Matrix.h"

#include <memory>
#include <vector>

namespace gr {

// The CPU side of a primitive: one block holding a table of stream pointers, then a separate array
// per present data type (stride = its aligned component size) and the 16-bit index stream.
// Backends derive from it, add the GPU side and implement drawing.
class DIPrimitive : public Primitive {
public:
    DIPrimitive();
    ~DIPrimitive() override;

    DIPrimitive(const DIPrimitive&) = delete;
    DIPrimitive& operator=(const DIPrimitive&) = delete;

    // Discards all data and makes empty streams for the format and counts (the index count is kept
    // modulo 65536); the ranges become the whole capacity.
    void setup(const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount);

    // Reorders the triangles of an indexed triangle list by their distance from a reference point
    // (sort modes 1 back to front, 2 front to back: from the camera through the world matrix and the
    // bone matrices; 3 inside out, 4 outside in: from the centre of the bounding box). The primitive
    // must be locked for reading and writing; scratch is reused between calls.
    void sortTriangles(int sortMode, const math::float4& cameraPosition, const math::float4x4& worldMatrix,
                       const math::float4x4* boneMatrices, size_t boneCount, std::vector<uint8_t>& scratch);

    // Whether all data types share one vertex array; never set, so streams are always separate.
    bool isInterleaved() const { return m_interleaved; }

    void setPositions(size_t first, const float* data, size_t count) override;
    void setAuxVector(const float v[4]) override;
    void setTransformedPositions(size_t first, const float* data, size_t count) override;
    void setNormals(size_t first, const float* data, size_t count) override;
    void setDiffuse(size_t first, const float* data, size_t count) override;
    void setSpecular(size_t first, const float* data, size_t count) override;
    void setTangents(size_t first, const float* data, size_t count) override;
    void setBoneWeights(size_t first, const float* data, size_t count) override;
    void setBoneIndices(size_t first, const float* data, size_t count) override;
    void setTexCoords(size_t first, int layer, const float* data, size_t count) override;
    void setAuxVector2(const float v[4]) override;
    size_t setVertexData(int dataType, size_t first, const void* data, int sourceFormat,
                         size_t count) override;
    void setIndices(size_t first, const void* data, int indexBytes, size_t count) override;
    void setIndices(size_t first, const uint32_t* data, size_t count) override;
    void buildBonePalette() override;
    void setBonePalette(const uint8_t* bones, size_t count) override;
    void getVertexStream(int dataType, uint8_t** data, size_t* stride) override;
    void getIndexStream(uint8_t** data, size_t* stride) override;
    void setVertexBegin(uint64_t n) override { m_vertexBegin = n; }
    void setVertexEnd(uint64_t n) override { m_vertexEnd = n; }
    void setIndexBegin(uint64_t n) override { m_indexBegin = n % 65536; }
    void setIndexEnd(uint64_t n) override { m_indexEnd = n % 65536; }
    void setBounds(const float a[3], const float b[3], float radius) override;
    uint64_t getVertexBegin() const override { return m_vertexBegin; }
    uint64_t getVertexEnd() const override { return m_vertexEnd; }
    uint64_t getIndexBegin() const override { return m_indexBegin; }
    uint64_t getIndexEnd() const override { return m_indexEnd; }
    const uint8_t* getBonePalette() const override { return m_bonePalette.get(); }
    int getBonePaletteSize() const override { return m_bonePaletteSize; }
    uint64_t getVertexCount() const override { return m_vertexCount; }
    uint64_t getIndexCount() const override { return m_indexCount; }
    const VertexFormat& getVertexFormat() const override { return m_format; }
    void getPositions(size_t first, float* out, size_t count) const override;
    void getNormals(size_t first, float* out, size_t count) const override;
    void getDiffuse(size_t first, float* out, size_t count) const override;
    void getSpecular(size_t first, float* out, size_t count) const override;
    void getTangents(size_t first, float* out, size_t count) const override;
    void getBoneWeights(size_t first, float* out, size_t count) const override;
    void getBoneIndices(size_t first, float* out, size_t count) const override;
    void getTexCoords(size_t first, int layer, float* out, size_t count) const override;
    void getVertexData(int dataType, size_t first, float* out, size_t count) const override;
    void getIndices(size_t first, uint32_t* out, size_t count) const override;
    bool isAuxVector2Identity() const override { return m_auxVector2IsIdentity; }
    const float* getAuxVector2() const override { return m_auxVector2; }
    const float* getAuxVector() const override { return m_auxVector; }
    const float* getBoundsA() const override { return m_boundsA; }
    const float* getBoundsB() const override { return m_boundsB; }
    float getBoundsRadius() const override { return m_boundsRadius; }
    void createStreams(const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount) override;
    void destroyStreams() override;

private:
    // Table entry of the index stream; entries 0 to 11 are the data types.
    static constexpr int INDEX_STREAM = 12;

    uint8_t* stream(int entry) const;
    void clear();

    bool m_interleaved = false;
    float m_auxVector[4] = {1, 0, 0, 0};
    float m_auxVector2[4] = {1, 0, 0, 0};
    float m_boundsA[3] = {};
    float m_boundsB[3] = {};
    float m_boundsRadius = 0;
    std::unique_ptr<uint8_t[]> m_storage;
    std::unique_ptr<uint8_t[]> m_bonePalette;
    uint64_t m_vertexCount = 0;
    uint64_t m_indexCount = 0;
    uint64_t m_vertexBegin = 0;
    uint64_t m_vertexEnd = 0;
    uint64_t m_indexBegin = 0;
    uint64_t m_indexEnd = 0;
    VertexFormat m_format;
    uint8_t m_bonePaletteSize = 0;
    bool m_auxVector2IsIdentity = true;
};

} // namespace gr
