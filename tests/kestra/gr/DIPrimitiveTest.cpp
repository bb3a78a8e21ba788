/*
 * Builds small meshes and checks how DIPrimitive stores vertex and index streams, compacts bone
 * indices into a palette and orders triangles by depth. Vertex data goes in and comes out as four
 * floats per vertex, whatever the stored format, and indices are kept in 16 bits. The sorting
 * tests fill a mesh, call sortTriangles and read the index stream back, since the new order shows
 * there. The scratch buffer belongs to the caller and may be reused from call to call.
 */
#include "TestPrimitive.h"

#include "gr/VertexComponentFormat.h"
#include "gr/VertexDataType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace gr;
using gr::test::TestPrimitive;

namespace {

VertexFormat positionsOnly() {
    VertexFormat f;
    f.setPosition(VCF_FLOAT3);
    return f;
}

// Reads the indices back widened to 32 bits, so tests can compare them without regard to the
// stored width.
std::vector<uint32_t> indices(const DIPrimitive& p) {
    std::vector<uint32_t> out(p.getIndexCount());
    p.getIndices(0, out.data(), out.size());
    return out;
}

// Two triangles: 0-1-2 with its centroid at x = 1, 3-4-5 with its centroid at x = 2.
void setTwoTriangles(DIPrimitive& p) {
    // Each vertex takes four floats here although the format keeps three, so the fourth is padding
    // that must be present in the array.
    const float positions[] = {1, -1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 2, -1, 0, 0, 2, 1, 0, 0, 2, 0, 0, 0};
    p.setPositions(0, positions, 6);
    const uint32_t ids[] = {0, 1, 2, 3, 4, 5};
    p.setIndices(0, ids, 6);
}

} // namespace

TEST(DIPrimitiveTest, StreamsAreSeparateArraysInOneBlock) {
    VertexFormat f;
    f.setPosition(VCF_FLOAT3);
    f.setDiffuse(VCF_BYTE4);
    f.addTexCoord(VCF_HALF3);
    f.setComponentAlignment(4);
    // The index count is kept in 16 bits: 65536 + 9 wraps to 9, and the block is laid out for nine
    // indices.
    TestPrimitive p(PRIMITIVE_TRIANGLES, f, 5, 65536 + 9);
    EXPECT_EQ(p.getIndexCount(), 9u);
    EXPECT_EQ(p.getVertexEnd(), 5u);
    EXPECT_EQ(p.getIndexEnd(), 9u);
    uint8_t *pos, *diffuse, *tex, *idx, *normal;
    size_t posStride, diffuseStride, texStride, idxStride, normalStride;
    p.getVertexStream(DT_POSITION, &pos, &posStride);
    p.getVertexStream(DT_DIFFUSE, &diffuse, &diffuseStride);
    p.getVertexStream(DT_TEX0, &tex, &texStride);
    p.getVertexStream(DT_NORMAL, &normal, &normalStride);
    p.getIndexStream(&idx, &idxStride);
    EXPECT_EQ(posStride, 12u);
    EXPECT_EQ(diffuseStride, 4u);
    // Three half floats take 6 bytes, which the component alignment of 4 rounds up to 8.
    EXPECT_EQ(texStride, 8u);
    EXPECT_EQ(idxStride, 2u);
    EXPECT_EQ(normal, nullptr);
    // With five vertices the positions fill 60 bytes, the colours 20 and the texture coordinates
    // 40, so the indices start at byte 120.
    EXPECT_EQ(diffuse, pos + 5 * 12);
    EXPECT_EQ(tex, diffuse + 5 * 4);
    EXPECT_EQ(idx, tex + 5 * 8);

    // An absent data type takes nothing; reading back converts to four floats.
    const float n[4] = {1, 2, 3, 4};
    EXPECT_EQ(p.setVertexData(DT_NORMAL, 0, n, VCF_FLOAT4, 1), 0u);
    const float colors[8] = {255, 128, 0, 64, 1, 2, 3, 4};
    // Fills vertices 3 and 4, the last two of five, which leaves vertex 0 to show the initial
    // contents below.
    p.setDiffuse(3, colors, 2);
    float back[8] = {};
    p.getDiffuse(3, back, 2);
    EXPECT_EQ(back[0], -1); // bytes read back signed
    EXPECT_EQ(back[1], -128);
    EXPECT_EQ(back[3], 64);
    EXPECT_EQ(back[7], 4);
    float untouched[4] = {9, 9, 9, 9};
    p.getDiffuse(0, untouched, 1);
    EXPECT_EQ(untouched[0], 0); // zero-filled
    EXPECT_EQ(untouched[3], 0);

    // setup re-shapes and discards the old data.
    p.setup(positionsOnly(), 2, 0);
    p.getIndexStream(&idx, &idxStride);
    EXPECT_EQ(idx, nullptr);
    p.getVertexStream(DT_DIFFUSE, &diffuse, &diffuseStride);
    EXPECT_EQ(diffuse, nullptr);
}

TEST(DIPrimitiveTest, IndicesOfEachWidth) {
    TestPrimitive p(PRIMITIVE_TRIANGLES, positionsOnly(), 3, 6);
    // 70000 does not fit in 16 bits and keeps its low part, 70000 - 65536 = 4464.
    const uint32_t wide[] = {70000, 5};
    // The third argument is the width of a source index in bytes and the last is the number of
    // indices, not of bytes.
    p.setIndices(0, wide, 4, 2);
    const uint8_t narrow[] = {200, 7};
    p.setIndices(2, narrow, 1, 2);
    const uint16_t shorts[] = {65535, 3};
    p.setIndices(4, shorts, 2, 2);
    EXPECT_EQ(indices(p), (std::vector<uint32_t>{4464, 5, 200, 7, 65535, 3}));
    p.setIndices(0, wide, 3, 2); // no such width: nothing written
    EXPECT_EQ(indices(p)[0], 4464u);
}

TEST(DIPrimitiveTest, BonePaletteCompactsTheWeightedBones) {
    VertexFormat f = positionsOnly();
    f.setFormat(DT_BONEWEIGHTS, VCF_FLOAT4);
    f.setFormat(DT_BONEINDICES, VCF_BYTE4);
    TestPrimitive p(PRIMITIVE_TRIANGLES, f, 3, 0);
    const float weights[] = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0};
    // Bones 9 and 250 have weight 0, so 3 and 7 remain. The palette is in ascending order, and the
    // stored indices become positions in it: 3 turns into 0 and 7 into 1.
    const float bones[] = {7, 9, 0, 0, 3, 7, 0, 0, 7, 250, 0, 0};
    p.setBoneWeights(0, weights, 3);
    p.setBoneIndices(0, bones, 3);
    p.buildBonePalette();
    ASSERT_EQ(p.getBonePaletteSize(), 2);
    EXPECT_EQ(p.getBonePalette()[0], 3);
    EXPECT_EQ(p.getBonePalette()[1], 7);
    float out[12];
    p.getBoneIndices(0, out, 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0); // bone 9 carries no weight: not in the palette
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 1);
    EXPECT_EQ(out[8], 1);
}

TEST(DIPrimitiveTest, DepthSortOrdersTrianglesByMode) {
    struct Case {
        int mode;
        math::float4 camera;
        std::vector<uint32_t> expected;
    };
    // From the origin the triangles are 1 and 2 away, so mode 1 puts the second first. With the
    // camera at x = 3 the distances are 2 and 1, and the same mode leaves the order alone.
    const Case cases[] = {
        {1, {0, 0, 0, 1}, {3, 4, 5, 0, 1, 2}}, // back to front: the farther triangle first
        {2, {0, 0, 0, 1}, {0, 1, 2, 3, 4, 5}}, // front to back
        {1, {3, 0, 0, 1}, {0, 1, 2, 3, 4, 5}},
        {0, {0, 0, 0, 1}, {0, 1, 2, 3, 4, 5}}, // no sorting
    };
    std::vector<uint8_t> scratch;
    for (const Case& c : cases) {
        TestPrimitive p(PRIMITIVE_TRIANGLES, positionsOnly(), 6, 6);
        setTwoTriangles(p);
        p.sortTriangles(c.mode, c.camera, math::float4x4(1.0f), nullptr, 0, scratch);
        EXPECT_EQ(indices(p), c.expected) << "mode " << c.mode;
    }
}

TEST(DIPrimitiveTest, DepthSortUsesTheWorldMatrixAndTheBoundingBox) {
    std::vector<uint8_t> scratch;
    TestPrimitive p(PRIMITIVE_TRIANGLES, positionsOnly(), 6, 6);
    setTwoTriangles(p);
    // Mirrored in x, the triangle at 2 moves to -2 and the one at 1 to -1; the camera sits at -3.
    math::float4x4 mirror(1.0f);
    mirror.m[0][0] = -1;
    // Mirrored, the distances are 2 and 1, so the second triangle is nearer and comes first.
    // Without the world matrix they would be 4 and 5 and the order would not change.
    p.sortTriangles(2, {-3, 0, 0, 1}, mirror, nullptr, 0, scratch);
    EXPECT_EQ(indices(p), (std::vector<uint32_t>{3, 4, 5, 0, 1, 2}));

    // The box runs from x = 1 to 12, so its centre (6.5, 0, 0) is nearest the third triangle (centroid
    // at 10) and farthest from the first; the camera and the world matrix play no part.
    TestPrimitive q(PRIMITIVE_TRIANGLES, positionsOnly(), 9, 9);
    const float positions[] = {1, -1, 0, 0, 1, 1, 0, 0,  1, 0, 0, 0, 2, -1, 0,  0, 2, 1,
                               0, 0,  2, 0, 0, 0, 9, -1, 0, 0, 9, 1, 0, 0,  12, 0, 0, 0};
    q.setPositions(0, positions, 9);
    // The starting order differs from both expected results, so each of the two sorts has to move
    // something.
    const uint32_t ids[] = {6, 7, 8, 0, 1, 2, 3, 4, 5};
    q.setIndices(0, ids, 9);
    // From 6.5 the centroids at 1, 2 and 10 are 5.5, 4.5 and 3.5 away. Mode 4 puts the farthest
    // first and mode 3 the nearest.
    q.sortTriangles(4, {100, 100, 100, 1}, mirror, nullptr, 0, scratch);
    EXPECT_EQ(indices(q), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    q.sortTriangles(3, {100, 100, 100, 1}, mirror, nullptr, 0, scratch);
    EXPECT_EQ(indices(q), (std::vector<uint32_t>{6, 7, 8, 3, 4, 5, 0, 1, 2}));
}

TEST(DIPrimitiveTest, DepthSortWithBonesBlendsTwoInfluences) {
    VertexFormat f = positionsOnly();
    f.setFormat(DT_BONEWEIGHTS, VCF_FLOAT4);
    f.setFormat(DT_BONEINDICES, VCF_FLOAT4);
    TestPrimitive p(PRIMITIVE_TRIANGLES, f, 6, 6);
    setTwoTriangles(p);
    // The first triangle follows bone 1, which moves it to x = 11; the second stays on bone 0.
    const float weights[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // The first triangle's stored weights are all 0, yet bone 1 moves it in full: the second
    // influence counts as what the first leaves over, 1 - 0 = 1, and not by its stored weight.
    const float bones[] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    p.setBoneWeights(0, weights, 6);
    p.setBoneIndices(0, bones, 6);
    math::float4x4 matrices[2] = {math::float4x4(1.0f), math::float4x4(1.0f)};
    matrices[1].m[3][0] = 10; // translation in elements 12 to 14
    std::vector<uint8_t> scratch;
    p.sortTriangles(1, {0, 0, 0, 1}, math::float4x4(1.0f), matrices, 2, scratch);
    // The distances are now 11 and 2, so the first triangle leads back to front and trails front
    // to back.
    EXPECT_EQ(indices(p), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    p.sortTriangles(2, {0, 0, 0, 1}, math::float4x4(1.0f), matrices, 2, scratch);
    EXPECT_EQ(indices(p), (std::vector<uint32_t>{3, 4, 5, 0, 1, 2}));
    // A bone index past the array adds nothing instead of reading outside it.
    p.sortTriangles(2, {0, 0, 0, 1}, math::float4x4(1.0f), matrices, 1, scratch);
}

// Triangles in a strip share vertices with their neighbours, so moving index triples would change
// the shape; without indices there is nothing to reorder.
TEST(DIPrimitiveTest, OnlyIndexedTriangleListsAreReordered) {
    std::vector<uint8_t> scratch;
    TestPrimitive strip(PRIMITIVE_TRIANGLE_STRIP, positionsOnly(), 6, 6);
    setTwoTriangles(strip);
    strip.sortTriangles(1, {0, 0, 0, 1}, math::float4x4(1.0f), nullptr, 0, scratch);
    EXPECT_EQ(indices(strip), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    TestPrimitive unindexed(PRIMITIVE_TRIANGLES, positionsOnly(), 6, 0);
    unindexed.sortTriangles(1, {0, 0, 0, 1}, math::float4x4(1.0f), nullptr, 0, scratch);
    // Both calls return before touching the buffer, so the cases that are not sorted cost no
    // memory.
    EXPECT_TRUE(scratch.empty());
}

TEST(DIPrimitiveTest, DepthSortSurvivesBadMeshData) {
    // Not-a-number positions and indices past the vertices, as a damaged mesh file gives them.
    const size_t triangles = 300, vertices = 30;
    TestPrimitive p(PRIMITIVE_TRIANGLES, positionsOnly(), vertices, triangles * 3);
    std::vector<float> positions(vertices * 4);
    for (size_t v = 0; v < vertices; ++v) {
        // Every third vertex has no usable x. Comparisons with not-a-number are false, so
        // distances built from it can upset a sort that expects a consistent order.
        positions[v * 4] = v % 3 == 0 ? std::nanf("") : float(v);
        positions[v * 4 + 1] = float(v % 7);
    }
    p.setPositions(0, positions.data(), vertices);
    std::vector<uint32_t> ids(triangles * 3);
    // Every eleventh index lies between 60000 and 60891: it fits in 16 bits, so it is stored
    // unchanged, but is far past the 30 vertices.
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = i % 11 == 0 ? 60000 + uint32_t(i) : uint32_t(i * 7 % vertices);
    p.setIndices(0, ids.data(), ids.size());
    std::vector<uint8_t> scratch;
    for (int mode = 1; mode <= 4; ++mode) {
        // Each mode starts from the order the previous one left, so the comparison is with that
        // and not with ids.
        std::vector<uint32_t> before = indices(p);
        p.sortTriangles(mode, {0, 0, 0, 1}, math::float4x4(1.0f), nullptr, 0, scratch);
        // The same triangles in another order.
        std::vector<uint32_t> after = indices(p);
        // Sorts whole triples, so the order of the triangles is ignored while a lost, doubled or
        // mixed-up triangle shows. The corners inside a triple are not sorted, so a changed
        // winding shows as well.
        auto triangleList = [](const std::vector<uint32_t>& list) {
            std::vector<std::vector<uint32_t>> out;
            for (size_t t = 0; t < list.size(); t += 3)
                out.push_back({list[t], list[t + 1], list[t + 2]});
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(triangleList(after), triangleList(before)) << mode;
    }
}
