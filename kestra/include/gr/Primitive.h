#pragma once

#include "gr/ContextObject.h"
#include "gr/VertexFormat.h"

#include <cstddef>
#include <cstdint>

namespace gr {

class Shader;

// What the vertices of a primitive make; any other value draws points.
enum PrimitiveType : int32_t {
    PRIMITIVE_POINTS = 0,
    PRIMITIVE_LINES = 1,
    PRIMITIVE_LINE_STRIP = 2,
    PRIMITIVE_TRIANGLES = 3,
    PRIMITIVE_TRIANGLE_STRIP = 4,
    PRIMITIVE_TRIANGLE_FAN = 5
};

// Vertices and 16-bit indices that the context draws with a shader.
//
// Vertex data goes in and out as four floats per element and is converted to and from the stored
// format; first and count are elements and must stay within the vertex or index count (nothing is
// checked). Data types absent from the format are ignored.
class Primitive : public ContextObject {
public:
    Primitive() : ContextObject(CLASSID_PRIMITIVE) {}

    virtual void setShader(Shader* shader) = 0;
    virtual void setPositions(size_t first, const float* data, size_t count) = 0;
    virtual void setAuxVector(const float v[4]) = 0;
    virtual void setTransformedPositions(size_t first, const float* data, size_t count) = 0;
    virtual void setNormals(size_t first, const float* data, size_t count) = 0;
    virtual void setDiffuse(size_t first, const float* data, size_t count) = 0;
    virtual void setSpecular(size_t first, const float* data, size_t count) = 0;
    virtual void setTangents(size_t first, const float* data, size_t count) = 0;
    virtual void setBoneWeights(size_t first, const float* data, size_t count) = 0;
    virtual void setBoneIndices(size_t first, const float* data, size_t count) = 0;
    virtual void setTexCoords(size_t first, int layer, const float* data, size_t count) = 0;
    virtual void setAuxVector2(const float v[4]) = 0;
    // Writes count elements given in sourceFormat; returns the count written, 0 for an absent type.
    virtual size_t setVertexData(int dataType, size_t first, const void* data, int sourceFormat,
                                 size_t count) = 0;
    // Indices of indexBytes (1, 2 or 4) each; wider ones keep their low 16 bits.
    virtual void setIndices(size_t first, const void* data, int indexBytes, size_t count) = 0;
    virtual void setIndices(size_t first, const uint32_t* data, size_t count) = 0;
    // Replaces the bone indices by positions in a palette of the bones that carry weight.
    virtual void buildBonePalette() = 0;
    virtual void setBonePalette(const uint8_t* bones, size_t count) = 0;
    virtual void draw() = 0;
    // The stream of a data type and its stride in bytes; null and 0 when absent.
    virtual void getVertexStream(int dataType, uint8_t** data, size_t* stride) = 0;
    virtual void getIndexStream(uint8_t** data, size_t* stride) = 0;
    virtual void setVertexBegin(uint64_t n) = 0;
    virtual void setVertexEnd(uint64_t n) = 0;
    virtual void setIndexBegin(uint64_t n) = 0;
    virtual void setIndexEnd(uint64_t n) = 0;
    virtual void setBounds(const float a[3], const float b[3], float radius) = 0;
    virtual uint64_t getVertexBegin() const = 0;
    virtual uint64_t getVertexEnd() const = 0;
    virtual uint64_t getIndexBegin() const = 0;
    virtual uint64_t getIndexEnd() const = 0;
    virtual const uint8_t* getBonePalette() const = 0;
    virtual int getPrimitiveType() const = 0;
    virtual int getBonePaletteSize() const = 0;
    virtual Shader* getShader() const = 0;
    virtual uint64_t getVertexCount() const = 0;
    virtual uint64_t getIndexCount() const = 0;
    virtual const VertexFormat& getVertexFormat() const = 0;
    virtual void getPositions(size_t first, float* out, size_t count) const = 0;
    virtual void getNormals(size_t first, float* out, size_t count) const = 0;
    virtual void getDiffuse(size_t first, float* out, size_t count) const = 0;
    virtual void getSpecular(size_t first, float* out, size_t count) const = 0;
    virtual void getTangents(size_t first, float* out, size_t count) const = 0;
    virtual void getBoneWeights(size_t first, float* out, size_t count) const = 0;
    virtual void getBoneIndices(size_t first, float* out, size_t count) const = 0;
    virtual void getTexCoords(size_t first, int layer, float* out, size_t count) const = 0;
    virtual void getVertexData(int dataType, size_t first, float* out, size_t count) const = 0;
    virtual void getIndices(size_t first, uint32_t* out, size_t count) const = 0;
    virtual bool isAuxVector2Identity() const = 0;
    virtual const float* getAuxVector2() const = 0;
    virtual const float* getAuxVector() const = 0;
    virtual const float* getBoundsA() const = 0;
    virtual const float* getBoundsB() const = 0;
    virtual float getBoundsRadius() const = 0;
    virtual void createStreams(const VertexFormat& format, uint64_t vertexCount, uint64_t indexCount) = 0;
    virtual void destroyStreams() = 0;
};

} // namespace gr
