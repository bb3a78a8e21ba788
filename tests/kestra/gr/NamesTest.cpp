/*
 * Checks the lookups that turn semantics, vertex data types and component formats into names,
 * sizes and counts, including their answers for values outside the named range.
 */
#include "gr/ShaderSemantic.h"
#include "gr/VertexComponentFormat.h"
#include "gr/VertexDataType.h"

#include <gtest/gtest.h>

using namespace gr;

TEST(NamesTest, SemanticAndDataTypeNames) {
    EXPECT_STREQ(getSemanticName(ShaderSemantic::NONE), "NONE");
    EXPECT_STREQ(getSemanticName(ShaderSemantic::TOTALTM), "TOTALTM");
    EXPECT_STREQ(getSemanticName(ShaderSemantic::TIME), "TIME");
    EXPECT_STREQ(getSemanticName(ShaderSemantic::LIGHTP0), "LIGHTP0");
    EXPECT_STREQ(getSemanticName(ShaderSemantic::LIGHTC7), "LIGHTC7");
    EXPECT_EQ(static_cast<int>(ShaderSemantic::LIGHTC7), 25);
    // A value without a name gives an empty string, not null: EXPECT_STREQ treats the two as
    // different.
    EXPECT_STREQ(getSemanticName(ShaderSemantic::COUNT), "");
    EXPECT_STREQ(getDataTypeName(DT_POSITION), "DT_POSITION");
    EXPECT_STREQ(getDataTypeName(DT_DIFFUSE), "DT_DIFFUSE");
    EXPECT_STREQ(getDataTypeName(DT_TEX3), "DT_TEX3");
    EXPECT_STREQ(getDataTypeName(DT_TANGENT), "DT_TANGENT");
    EXPECT_STREQ(getDataTypeName(12), "");
    EXPECT_STREQ(getDataTypeName(-1), "");
}

TEST(NamesTest, ComponentFormatTable) {
    // Both arrays are indexed by format value and hold 18 entries, so the loop, which includes
    // VCF_END, stays in bounds only while VCF_END is at most 17.
    const int sizes[] = {0, 4, 2, 1, 8, 4, 2, 12, 6, 3, 16, 8, 4, 2, 4, 6, 8, 0};
    const int counts[] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 2, 3, 4, 0};
    for (int f = 0; f <= VCF_END; ++f) {
        EXPECT_EQ(getComponentSize(f), sizes[f]) << f;
        EXPECT_EQ(getComponentCount(f), counts[f]) << f;
    }
    EXPECT_EQ(getAlignedComponentSize(VCF_BYTE3, 4), 4);
    EXPECT_EQ(getAlignedComponentSize(VCF_FLOAT3, 4), 12);
    EXPECT_EQ(getAlignedComponentSize(VCF_HALF3, 16), 16);
}
