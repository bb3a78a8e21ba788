#include "GameTestSupport.h"
#include "game/SpriteSheet.h"
#include "gr/Image.h"
#include "lang/Exception.h"
#include "math/Transform.h"

#include <cmath>

namespace game {
namespace {

using gr::test::RecordedBlit;
using gr::test::RecordingContext;
using gr::test::RecordingImage;
using test::BlitRect;
using test::rectOf;

class SpriteTest : public ::testing::Test {
protected:
    SpriteTest()
        : context(new RecordingContext),
          sheet(new SpriteSheet(new RecordingImage(context.ptr(), 64, 64, &context->blits))) {}

    // The rectangle of the one blit that f makes.
    BlitRect drawn(const std::function<void()>& f) {
        context->blits.clear();
        f();
        EXPECT_EQ(context->blits.size(), 1u);
        return context->blits.empty() ? BlitRect{} : rectOf(context->blits[0]);
    }

    lang::Ptr<RecordingContext> context;
    lang::Ptr<SpriteSheet> sheet;
};

TEST(AnchorTest, ParseChangesOneHalf) {
    Anchor anchor{Anchor::VPIVOT, Anchor::HPIVOT};
    Anchor::parse(anchor, "LEFT");
    EXPECT_EQ(anchor, (Anchor{Anchor::VPIVOT, Anchor::LEFT}));
    Anchor::parse(anchor, "BASELINE");
    EXPECT_EQ(anchor, (Anchor{Anchor::BASELINE, Anchor::LEFT}));
    Anchor::parse(anchor, "");
    Anchor::parse(anchor, nullptr);
    EXPECT_EQ(anchor, (Anchor{Anchor::BASELINE, Anchor::LEFT}));
    EXPECT_EQ(test::thrown([&] { Anchor::parse(anchor, "left"); }), "Invalid anchor: left");
    EXPECT_EQ(anchor, (Anchor{Anchor::BASELINE, Anchor::LEFT}));
}

// The corners top-left, top-right, bottom-left, bottom-right for every orientation code; the turned
// sprite's area in the image is height wide and width tall.
TEST_F(SpriteTest, TextureCoordinatesForEachOrientation) {
    const float L = 8 / 64.f, T = 4 / 64.f, R = 18 / 64.f, B = 24 / 64.f;
    const float turnedR = 28 / 64.f, turnedB = 14 / 64.f;
    struct Case {
        int orientation;
        std::vector<float> corners;
    };
    const Case cases[] = {
        {0, {L, T, R, T, L, B, R, B}}, {1, {turnedR, T, turnedR, turnedB, L, T, L, turnedB}},
        {2, {R, T, L, T, R, B, L, B}}, {3, {L, B, R, B, L, T, R, T}},
        {7, {L, T, R, T, L, B, R, B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const Sprite* s = sheet->createSprite("s", 8, 4, 10, 20, c.orientation, 0.f, 0.f);
        EXPECT_EQ(std::vector<float>(s->getTexCoords(), s->getTexCoords() + 8), c.corners);
    }
    // The worked example: at (0, 0), 10 x 20, turned, on a 64 x 64 texture.
    const Sprite* s = sheet->createSprite("t", 0, 0, 10, 20, 1, 0.f, 0.f);
    EXPECT_EQ(std::vector<float>(s->getTexCoords(), s->getTexCoords() + 8),
              (std::vector<float>{20 / 64.f, 0, 20 / 64.f, 10 / 64.f, 0, 0, 0, 10 / 64.f}));
}

// Coordinates come from the texture's size, not the image's.
TEST_F(SpriteTest, TextureCoordinatesUseTheTextureSize) {
    lang::Ptr<SpriteSheet> wide(new SpriteSheet(new RecordingImage(context.ptr(), 128, 32)));
    const Sprite* s = wide->createSprite("s", 64, 16, 32, 16, 0, 0, 0);
    EXPECT_EQ(std::vector<float>(s->getTexCoords(), s->getTexCoords() + 8),
              (std::vector<float>{0.5f, 0.5f, 0.75f, 0.5f, 0.5f, 1, 0.75f, 1}));
}

TEST_F(SpriteTest, PivotRoundsHalfUpTowardZero) {
    const Sprite* s = sheet->createSprite("s", 0, 0, 4, 4, 0, 2.5f, -0.7f);
    EXPECT_EQ(s->getPivotX(), 3);
    EXPECT_EQ(s->getPivotY(), 0);
    EXPECT_EQ(sheet->createSprite("n", 0, 0, 4, 4, 0, -1.5f, 0.f)->getPivotX(), -1);
    EXPECT_EQ(s->getPivot(), math::float2(2.5f, -0.7f));
    // Pivots from data files beyond the int range round to its ends.
    const Sprite* far = sheet->createSprite("far", 0, 0, 4, 4, 0, 1e30f, -1e30f);
    EXPECT_EQ(far->getPivotX(), 2147483647);
    EXPECT_EQ(far->getPivotY(), -2147483647 - 1);
    EXPECT_EQ(sheet->createSprite("nan", 0, 0, 4, 4, 0, std::nanf(""), 0.f)->getPivotX(), 0);
}

// Every anchor of draw, drawSized and drawScaled: offsets come from the sprite's own size and its
// rounded pivot, scaled with the sprite in drawScaled and not stretched in drawSized.
TEST_F(SpriteTest, AnchorsPlaceTheRectangle) {
    const Sprite* s = sheet->createSprite("s", 0, 0, 10, 5, 0, 2.5f, -0.7f);
    const Sprite* tall = sheet->createSprite("neg", 0, 0, 4, -5, 0, 0.f, 0.f);
    struct Case {
        const char* vertical;
        const char* horizontal;
        enum { DRAW, SIZED, SCALED } form;
        BlitRect want;
    };
    const Case cases[] = {
        {"TOP", "LEFT", Case::DRAW, {100, 100, 10, 5}},
        {"VCENTER", "HCENTER", Case::DRAW, {95, 98, 10, 5}},
        {"BOTTOM", "RIGHT", Case::DRAW, {90, 95, 10, 5}},
        {"VPIVOT", "HPIVOT", Case::DRAW, {97, 100, 10, 5}},
        {"BASELINE", "HPIVOT", Case::DRAW, {97, 100, 10, 5}},
        {"TOP", "RIGHT", Case::SIZED, {90, 100, 20, 30}},
        {"BOTTOM", "LEFT", Case::SIZED, {100, 95, 20, 30}},
        {"BOTTOM", "RIGHT", Case::SCALED, {80, 90, 20, 10}},
        {"VPIVOT", "HPIVOT", Case::SCALED, {94, 100, 20, 10}},
        {"VCENTER", "HCENTER", Case::SCALED, {90, 96, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertical << " " << c.horizontal << " " << int(c.form));
        Anchor a;
        Anchor::parse(a, c.vertical);
        Anchor::parse(a, c.horizontal);
        EXPECT_EQ(drawn([&] {
                      if (c.form == Case::DRAW) s->draw(context.ptr(), a, nullptr, nullptr, 100, 100);
                      if (c.form == Case::SIZED)
                          s->drawSized(context.ptr(), a, nullptr, nullptr, 100, 100, 20, 30);
                      if (c.form == Case::SCALED)
                          s->drawScaled(context.ptr(), a, nullptr, nullptr, 100, 100, 2, 2);
                  }),
                  c.want);
    }
    // Unknown values act as top and left; the half height of a negative height rounds down.
    EXPECT_EQ(drawn([&] {
                  s->draw(context.ptr(), Anchor{9, -1}, nullptr, nullptr, 7, 8);
              }),
              (BlitRect{7, 8, 10, 5}));
    EXPECT_EQ(drawn([&] {
                  tall->draw(context.ptr(), Anchor{Anchor::VCENTER, 0}, nullptr, nullptr, 0, 100);
              }),
              (BlitRect{0, 103, 4, -5}));
}

TEST_F(SpriteTest, DrawHandsOnTexCoordsShaderAndColours) {
    const Sprite* s = sheet->createSprite("s", 16, 0, 16, 16, 2, 0.f, 0.f);
    gr::test::RecordingShader shader;
    const math::float4 colors[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    s->draw(context.ptr(), Anchor(), &shader, colors, 0, 0);
    s->draw(context.ptr(), Anchor(), nullptr, nullptr, 0, 0);
    ASSERT_EQ(context->blits.size(), 2u);
    EXPECT_EQ(context->blits[0].kind, RecordedBlit::TEX_COORDS);
    EXPECT_EQ(context->blits[0].texCoords, std::vector<float>(s->getTexCoords(), s->getTexCoords() + 8));
    EXPECT_EQ(context->blits[0].shader, &shader);
    ASSERT_EQ(context->blits[0].colors.size(), 16u);
    EXPECT_EQ(context->blits[0].colors[15], 16);
    EXPECT_EQ(context->blits[1].shader, nullptr);
    EXPECT_TRUE(context->blits[1].colors.empty());
}

// The transform form maps the caller's corners: a 2D transform uses only its 2D part, a 3D one the
// whole matrix.
TEST_F(SpriteTest, TransformDrawMapsTheCorners) {
    const Sprite* s = sheet->createSprite("s", 0, 0, 4, 2, 0, 0.f, 0.f);
    const math::float2 corners[4] = {{0, 0}, {4, 0}, {0, 2}, {4, 2}};
    math::Transform flat = math::Transform::flat(0, -1, 1, 0, 10, 20);
    flat.matrix.m[0][2] = 100; // ignored in 2D
    flat.matrix.m[2][3] = 100;
    s->draw(context.ptr(), flat, corners, nullptr, nullptr);
    math::Transform deep(math::float3x4(2, 0, 1, 1, 0, 2, 0, 2, 0, 0, 1, 3), 1);
    s->draw(context.ptr(), deep, corners, nullptr, nullptr);
    ASSERT_EQ(context->blits.size(), 2u);
    EXPECT_EQ(context->blits[0].kind, RecordedBlit::QUAD);
    EXPECT_EQ(context->blits[0].corners, (std::vector<float>{10, 20, 0, 10, 24, 0, 8, 20, 0, 8, 24, 0}));
    EXPECT_EQ(context->blits[1].corners, (std::vector<float>{1, 2, 3, 9, 2, 3, 1, 6, 3, 9, 6, 3}));
    EXPECT_EQ(context->blits[1].texCoords, std::vector<float>(s->getTexCoords(), s->getTexCoords() + 8));
}

TEST(TransformTest, Composition) {
    using math::Transform;
    const Transform outer2D = Transform::flat(0, -1, 1, 0, 5, 6);
    const Transform inner2D = Transform::flat(2, 0, 0, 3, 1, 1);
    // Inner first, then outer: (x, y) -> (2x + 1, 3y + 1) -> (-(3y + 1) + 5, 2x + 1 + 6).
    EXPECT_EQ(math::mul(outer2D, inner2D), Transform::flat(0, -3, 2, 0, 4, 7));

    // A 3D outer transform over a 2D inner one: only the outer 2D part counts and the result is 2D.
    Transform outer3D(math::float3x4(0, -1, 9, 5, 1, 0, 9, 6, 9, 9, 9, 9), 1);
    EXPECT_EQ(math::mul(outer3D, inner2D), Transform::flat(0, -3, 2, 0, 4, 7));

    const Transform inner3D(math::float3x4(1, 0, 2, 1, 0, 1, 3, 2, 4, 5, 6, 7), 1);
    // Both 3D: the affine product.
    const Transform both = math::mul(Transform(math::float3x4(2.0f), 1), inner3D);
    EXPECT_EQ(both, Transform(math::float3x4(2, 0, 4, 2, 0, 2, 6, 4, 8, 10, 12, 14), 1));
    // A 2D outer transform over a 3D inner one: rows 0 and 1 combined, row 2 kept from the inner one.
    const Transform mixed = math::mul(Transform::flat(0, 1, 1, 0, 10, 20), inner3D);
    EXPECT_EQ(mixed, Transform(math::float3x4(0, 1, 3, 12, 1, 0, 2, 21, 4, 5, 6, 7), 1));
}

TEST_F(SpriteTest, SheetKeepsSpritesByName) {
    lang::Ptr<Sprite> old(sheet->createSprite("a", 0, 0, 1, 1, 0, 0, 0));
    Sprite* replaced = sheet->createSprite("a", 1, 1, 2, 2, 0, 0, 0);
    EXPECT_EQ(sheet->getSprite("a"), replaced);
    EXPECT_EQ(old->refCounts()->strong.load(), 1); // only the caller holds the old one now
    EXPECT_EQ(replaced->getSheet(), sheet.ptr());
    EXPECT_EQ(sheet->getSprite("missing"), nullptr);

    sheet->releaseImage();
    EXPECT_EQ(sheet->getImage(), nullptr);
    EXPECT_EQ(sheet->getSprite("a"), replaced);
    // Drawing without an image draws nothing.
    context->blits.clear();
    replaced->draw(context.ptr(), Anchor(), nullptr, nullptr, 0, 0);
    EXPECT_TRUE(context->blits.empty());
}

// A failed load keeps the previous image; by path, the name is set first, and a null context sets only it.
TEST_F(SpriteTest, SheetImageLoads) {
    test::Bundle bundle;
    bundle.write("art/a.png", "pixels");
    gr::Image* before = sheet->getImage();
    EXPECT_NE(test::thrown([&] { sheet->loadImage(context.ptr(), "art/missing.png"); }), "no exception");
    EXPECT_EQ(sheet->getImage(), before);
    EXPECT_EQ(sheet->getImageName(), "art/missing.png");

    sheet->loadImage(context.ptr(), "art/a.png");
    EXPECT_NE(sheet->getImage(), before);
    EXPECT_EQ(context->loadedImages, std::vector<std::string>{"art/a.png"});

    sheet->loadImage(nullptr, "art/b.png");
    EXPECT_EQ(sheet->getImageName(), "art/b.png");
    EXPECT_EQ(context->loadedImages.size(), 1u);
}

} // namespace
} // namespace game
