/*
 * Checks how composite sprites compute bounds, look up and rename parts, and draw, with a
 * recording context in place of a real renderer. The fixture cuts two sprites from one 64 x 64
 * sheet, and the bounds, key and draw tests assemble composites from them. Draws go through the
 * sheet's recording image into context->blits, which is read back as corners, texture coordinates
 * and 2D state. The last test covers a composite set and the release of a replaced composite.
 */
#include "GameTestSupport.h"
#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"

#include <cmath>

namespace game {
namespace {

using gr::test::RecordedBlit;
using gr::test::RecordingContext;
using gr::test::RecordingImage;

class CompoSpriteTest : public ::testing::Test {
protected:
    CompoSpriteTest()
        : context(new RecordingContext),
          sheet(new SpriteSheet(new RecordingImage(context.ptr(), 64, 64, &context->blits))),
          leaf(sheet->createSprite("leaf", 0, 0, 10, 20, 5, 20, 0)),
          dot(sheet->createSprite("dot", 20, 0, 4, 4, 0, 0, 0)) {}

    struct Bounds {
        int width, height, originX, originY;
        bool operator==(const Bounds&) const = default;
    };
    static Bounds boundsOf(const CompoSprite& c) {
        return {c.getWidth(), c.getHeight(), c.getOriginX(), c.getOriginY()};
    }

    // Order matters: members initialise as declared, so context must exist before sheet, and sheet
    // before the sprites it creates.
    lang::Ptr<RecordingContext> context;
    lang::Ptr<SpriteSheet> sheet;
    Sprite* leaf;
    Sprite* dot;
};

// Bounds of the visible parts, truncated toward zero: a part is mirrored and turned about its pivot.
TEST_F(CompoSpriteTest, BoundsOfTheVisibleParts) {
    // leaf spans x -5..5 and y -20..0 around its pivot. A quarter turn maps (x, y) to (-y, x),
    // giving x 0..20 and y -5..5, hence size 20 x 10 and origin (0, 5). Mirroring x leaves the
    // symmetric span as it is.
    struct Case {
        const char* name;
        math::float2 flip;
        float angle;
        Bounds want;
    };
    const Case cases[] = {
        {"plain", {1, 1}, 0, {10, 20, 5, 20}},
        {"mirrored", {-1, 1}, 0, {10, 20, 5, 20}},
        {"quarter turn", {1, 1}, float(M_PI / 2), {20, 10, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lang::Ptr<CompoSprite> compo(new CompoSprite);
        compo->addPart("leaf", "", leaf, {0, 0}, {1, 1}, c.flip, c.angle);
        EXPECT_EQ(boundsOf(*compo), c.want);
    }

    lang::Ptr<CompoSprite> compo(new CompoSprite);
    compo->addPart("leaf", leaf, 0, 0);
    compo->addPart("dot", "", dot, {100, 100}, {2, 2}, {1, 1}, 0);
    // Scaled by 2, dot covers 100..108 on both axes. Joined with leaf that is -5..108 by -20..108,
    // so 113 x 128; the origin is the negated left and top edge.
    EXPECT_EQ(boundsOf(*compo), (Bounds{113, 128, 5, 20}));
    compo->getEntry(1)->visible = false;
    // visible is written directly on the entry, so the bounds are recomputed by hand before they
    // are read.
    compo->updateBounds();
    EXPECT_EQ(boundsOf(*compo), (Bounds{10, 20, 5, 20}));
    // Nothing visible: empty bounds.
    compo->getEntry(0)->visible = false;
    compo->updateBounds();
    EXPECT_EQ(boundsOf(*compo), (Bounds{0, 0, 0, 0}));
    EXPECT_EQ(boundsOf(CompoSprite()), (Bounds{0, 0, 0, 0}));
}

TEST_F(CompoSpriteTest, PartKeys) {
    lang::Ptr<CompoSprite> compo(new CompoSprite);
    compo->addPart("leaf", leaf, 0, 0);
    compo->addPart("leaf", leaf, 3, 0);
    compo->addPart("leaf", "2", leaf, {6, 0}, {1, 1}, {1, 1}, 0);
    EXPECT_EQ(compo->getEntryCount(), 3);
    // A repeated key keeps both parts in the list, but the lookup finds the later one.
    EXPECT_EQ(compo->getSpriteEntry("leaf"), compo->getEntry(1));
    EXPECT_EQ(compo->getSpriteEntry("leaf#2"), compo->getEntry(2));
    EXPECT_EQ(compo->getEntry(2)->key, "leaf#2");

    test::LogCapture log;
    EXPECT_EQ(compo->getSpriteEntry("nothing"), nullptr);
    EXPECT_EQ(log.messages, std::vector<std::string>{"Composite part(nothing) not found!"});
    EXPECT_EQ(compo->getSpriteEntry("nothing"), nullptr); // the lookup added nothing

    // One index on either side of the valid range 0..2.
    for (int bad : {-1, 3})
        EXPECT_EQ(test::thrown([&] { compo->getEntry(bad); }),
                  "Composite part index " + std::to_string(bad) + " out of bounds, size: 3");

    // Renaming moves the part and its sprite; the bounds follow the new sprite.
    compo->renamePart("leaf#2", "dot", dot);
    EXPECT_EQ(compo->getSpriteEntry("dot"), compo->getEntry(2));
    EXPECT_EQ(compo->getEntry(2)->sprite, dot);
    // The parts now span -5..5, -2..8 and 6..10, so the width is 15. With leaf still at x = 6 the
    // right edge would be 11 and the width 16.
    EXPECT_EQ(compo->getWidth(), 15);
    EXPECT_EQ(test::thrown([&] { compo->renamePart("leaf#2", "x", dot); }),
              "Composite part(leaf#2) not found!");
    // Old and new key are the same here: the part must stay findable while its sprite changes.
    compo->renamePart("dot", "dot", leaf);
    EXPECT_EQ(compo->getSpriteEntry("dot")->sprite, leaf);
}

// Drawing puts the anchor point where asked, draws through the sprites' quads with a plain 2D state,
// and leaves the caller's 2D state as it was.
TEST_F(CompoSpriteTest, DrawAlignsAndRestoresTheState) {
    lang::Ptr<CompoSprite> compo(new CompoSprite);
    compo->addPart("leaf", leaf, 0, 0);
    compo->addPart("dot", dot, 2, -20);
    // Were it visible, the dot would reach x = 6 and widen the bounds from 10 to 11, moving the
    // right-anchored drawing.
    compo->getEntry(1)->visible = false;
    compo->updateBounds();

    compo->draw(context.ptr(), Anchor{Anchor::TOP, Anchor::LEFT}, 100, 100);
    compo->draw(context.ptr(), Anchor{Anchor::VPIVOT, Anchor::HPIVOT}, 100, 100);
    compo->draw(context.ptr(), Anchor{Anchor::BOTTOM, Anchor::RIGHT}, 100, 100);
    compo->draw(context.ptr(), Anchor{Anchor::VCENTER, Anchor::HCENTER}, 100, 100);
    ASSERT_EQ(context->blits.size(), 4u);
    // Corners run top-left, top-right, bottom-left, bottom-right as x, y, z. With the pivot anchor
    // the origin (5, 20) lands on (100, 100), so the quad starts at (95, 80); centring subtracts
    // (5, 10) instead.
    const std::vector<float> want[] = {
        {100, 100, 0, 110, 100, 0, 100, 120, 0, 110, 120, 0},
        {95, 80, 0, 105, 80, 0, 95, 100, 0, 105, 100, 0},
        {90, 80, 0, 100, 80, 0, 90, 100, 0, 100, 100, 0},
        {95, 90, 0, 105, 90, 0, 95, 110, 0, 105, 110, 0},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(context->blits[i].kind, RecordedBlit::QUAD);
        EXPECT_EQ(context->blits[i].corners, want[i]) << i;
        EXPECT_EQ(context->blits[i].texCoords,
                  std::vector<float>(leaf->getTexCoords(), leaf->getTexCoords() + 8));
    }

    context->blits.clear();
    gr::DrawState& state = context->getDrawState();
    state.translation[0] = 10;
    state.scale[0] = state.scale[1] = 2;
    state.angle = 0.25f;
    state.rotation[1] = 0.5f;
    state.pivot[0] = 7;
    // state is a reference, so this copy is what the final memcmp needs to see whatever draw left
    // behind.
    const gr::DrawState before = state;
    compo->getEntry(1)->visible = true;
    compo->getEntry(0)->visible = false;
    compo->updateBounds();
    compo->draw(context.ptr(), Anchor{Anchor::VPIVOT, Anchor::HPIVOT}, 0, 0);
    ASSERT_EQ(context->blits.size(), 1u);
    const RecordedBlit& b = context->blits[0];
    // The blit is recorded with a neutral state because the caller's transform is already worked
    // into the corners.
    EXPECT_EQ(b.state.angle, 0);
    EXPECT_EQ(b.state.translation[0], 0);
    EXPECT_EQ(b.state.scale[0], 1);
    EXPECT_EQ(b.state.rotation[1], 0);
    // The dot's top-left corner (2, -20) through the base transform: turned by 0.25, scaled by 2 and
    // placed at ((10 + 0) * 2, 0).
    const float c = std::cos(0.25f), s = std::sin(0.25f);
    // The corner comes to about (33.77, -37.77). rotation[1] and pivot[0] play no part in this
    // expectation, but the comparison below covers them.
    EXPECT_NEAR(b.corners[0], 2 * (c * 2 - s * -20) + 20, 1e-4);
    EXPECT_NEAR(b.corners[1], 2 * (s * 2 + c * -20), 1e-4);
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
}

TEST_F(CompoSpriteTest, SetReplacesByName) {
    lang::Ptr<CompoSpriteSet> set(new CompoSpriteSet);
    lang::Ptr<CompoSprite> first(new CompoSprite);
    set->add("a", first.ptr());
    set->add("a", new CompoSprite);
    EXPECT_EQ(set->getCompoSprites().size(), 1u);
    EXPECT_NE(set->getCompoSprites().at("a"), first);
    // The test's own Ptr holds the one reference left, so the set gave up its own when the name
    // was reused.
    EXPECT_EQ(first->refCounts()->strong.load(), 1);
}

} // namespace
} // namespace game
