/*
 * Checks which effect, vertex colours and blend colour each colour mode uses, and where the
 * resulting quads land. The fixture registers one sprite in recording resources, and each test
 * loads the effects before drawing. Draws end up in the context's list of blits, and the effects
 * keep their vector parameters, so the tests inspect both instead of pixels. A test that draws in
 * several rounds clears the blits between them.
 */
#include "render/ColorModeDrawing.h"

#include "CompositeContext.h"
#include "game/CompoSprite.h"
#include "game/CompoSpriteSet.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "objects/GameSpriteWrapper.h"

#include <gtest/gtest.h>

namespace {

using render::test::CompositeContext;

// Channels run from 0 to 255 here. The middle value 128 shows whether a draw scales the colour,
// since 128 / 255 is about 0.502.
const gr::Color ORANGE(255, 128, 0, 255);

// A 64 x 64 recording sheet with one 16 x 8 sprite whose pivot is (4, 2).
class ColorModeDrawingTest : public ::testing::Test {
protected:
    // The image writes into the context's own blit list. The resources are handed over globally
    // because draws by name take no resources argument.
    ColorModeDrawingTest() {
        sheet = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 64, 64, &context->blits));
        sprite = sheet->createSprite("hero", 0, 0, 16, 8, game::Sprite::UPRIGHT, 4.f, 2.f);
        resources->addSpriteSheet("sheet", sheet.ptr());
        setCompositeResources(resources.ptr());
    }
    // The effects are held outside the fixture, so they are released here, before the members and
    // their context are destroyed.
    ~ColorModeDrawingTest() override { releaseCompositeShaders(); }

    void load() { loadCompositeShaders(context.ptr(), "fx"); }
    // A blit drawn without an effect gives an empty name, and a missing blit throws instead of
    // reading out of range.
    std::string effectName(size_t blit) const {
        return context->blits.at(blit).shader ? context->blits.at(blit).shader->getName() : "";
    }
    // Effects are stored under their full path, while their name is only the part after the last
    // slash. A vector that was never set reads as four zeros.
    math::float4 blendColor(const char* effect) {
        return context->shaders.at(std::string("fx/") + effect)->getVector("BLEND_COLOR");
    }

    lang::Ptr<CompositeContext> context{new CompositeContext};
    lang::Ptr<game::Resources> resources{new game::Resources(context.ptr())};
    lang::Ptr<game::SpriteSheet> sheet;
    game::Sprite* sprite;
};

TEST_F(ColorModeDrawingTest, LoadingCreatesTheEightEffectsOnProgrammableBackEnds) {
    load();
    EXPECT_TRUE(isCompositeDrawingSupported());
    EXPECT_TRUE(hasCompositeShaders());
    // The map is keyed by path, so this counts different effects and not calls.
    EXPECT_EQ(context->shaders.size(), 8u);
    EXPECT_EQ(getSpriteFillShader()->getName(), "2d-sprite-fill-version2");
    EXPECT_EQ(getSpriteAlphaShader()->getName(), "2d-sprite-alpha");
    EXPECT_EQ(getSpriteModulateInvertedShader()->getName(), "2d-sprite-modulate-inverted");
}

TEST_F(ColorModeDrawingTest, UnsupportedBackEndsLoadNothingAndDrawNothing) {
    for (auto kind : {gr::Context::GLES1, gr::Context::GL1, gr::Context::GL3}) {
        // The platform is switched before loading, so no effect exists when the draws below run;
        // they must return quietly without one.
        context->platform = kind;
        load();
        EXPECT_FALSE(isCompositeDrawingSupported());
        EXPECT_EQ(getSpriteFillShader(), nullptr);
        drawSpriteWithColorMode(sprite, ORANGE, 1, 0, 0, 1, 1);
        drawSpriteColouredWithMode(sprite, {1, 1}, {1, 1}, ORANGE, 2, 0, 0, 0);
        drawNamedSpriteColoured("hero", {1, 1}, ORANGE, 1, 0, 0);
        drawSpriteBlended(sprite, {1, 1}, {1, 1}, ORANGE, 2, 0, 0, 0);
        drawNamedSpriteCut("hero", {1, 1}, {0, 0, 0, 0}, 0, 0, 0);
        EXPECT_TRUE(context->blits.empty());
        EXPECT_TRUE(context->shaders.empty());
    }
}

TEST_F(ColorModeDrawingTest, ModesPickTheirEffectColoursAndBlendColour) {
    load();
    struct Case {
        int mode;
        const char* effect;
        bool vertexColours;
    };
    // Modes 0, 4 and 9 share the fill effect, so a number without an effect of its own still
    // draws. Only mode 3 leaves out the vertex colours.
    const Case withColorMode[] = {
        {0, "2d-sprite-fill-version2", true},    {1, "composite-colorize", true},
        {2, "composite-additiveBlending", true}, {3, "composite-additiveBlendingColourer", false},
        {4, "2d-sprite-fill-version2", true},    {5, "composite-colorSilhouette", true},
        {9, "2d-sprite-fill-version2", true}};
    for (const Case& c : withColorMode) {
        context->blits.clear();
        drawSpriteWithColorMode(sprite, ORANGE, c.mode, 0, 0, 1, 1);
        ASSERT_EQ(context->blits.size(), 1u) << c.mode;
        EXPECT_EQ(effectName(0), c.effect) << c.mode;
        EXPECT_EQ(context->blits[0].colors.empty(), !c.vertexColours) << c.mode;
        if (c.vertexColours) {
            // Index 1 is the green channel of the first vertex, still on the 0 to 255 scale.
            EXPECT_EQ(context->blits[0].colors[1], 128) << c.mode;
        }
    }
    // Modes 2 and 3 scale the colour to 0..1.
    const math::float4 additive = blendColor("composite-additiveBlending");
    EXPECT_FLOAT_EQ(additive.x, 1);
    EXPECT_NEAR(additive.y, 0.502, 1e-3);
    EXPECT_FLOAT_EQ(additive.z, 0);
    EXPECT_FLOAT_EQ(additive.w, 1);
    EXPECT_NEAR(blendColor("composite-additiveBlendingColourer").y, 0.502, 1e-3);

    // This function differs from the one above: modes 0 and 6 draw nothing, mode 4 has its own
    // multiplying effect, and mode 2 carries no vertex colours. An empty effect name marks a mode
    // that must leave no blit.
    const Case coloured[] = {{0, "", false},
                             {1, "composite-colorize", true},
                             {2, "composite-additiveBlending", false},
                             {3, "composite-additiveBlendingColourer", false},
                             {4, "composite-multiplicativeBlendingCoulourer", false},
                             {5, "composite-colorSilhouette", true},
                             {6, "", false}};
    for (const Case& c : coloured) {
        context->blits.clear();
        drawSpriteColouredWithMode(sprite, {1, 1}, {1, 1}, gr::Color(0.5f, 0.25f, 1, 1), c.mode, 0, 0, 0);
        ASSERT_EQ(context->blits.size(), *c.effect ? 1u : 0u) << c.mode;
        if (!*c.effect) continue;
        EXPECT_EQ(effectName(0), c.effect) << c.mode;
        EXPECT_EQ(context->blits[0].colors.empty(), !c.vertexColours) << c.mode;
    }
    // Here the colour is given as it is.
    EXPECT_FLOAT_EQ(blendColor("composite-multiplicativeBlendingCoulourer").y, 0.25f);

    // Blended draws always carry vertex colours.
    context->blits.clear();
    drawSpriteBlended(sprite, {1, 1}, {1, 1}, gr::Color(0, 0, 255, 255), 2, 0, 0, 0);
    EXPECT_FLOAT_EQ(blendColor("composite-additiveBlending").x, 0);
    EXPECT_FLOAT_EQ(blendColor("composite-additiveBlending").z, 1);
    // Mode 3 takes the colour as given: a blue of 1 stays 1, where dividing by 255 would leave
    // about 0.004. Mode 2 above turned 255 into 1.
    drawSpriteBlended(sprite, {1, 1}, {1, 1}, gr::Color(0, 0, 1, 1), 3, 0, 0, 0);
    drawSpriteBlended(sprite, {1, 1}, {1, 1}, gr::Color(0, 0, 1, 1), 0, 0, 0, 0);
    ASSERT_EQ(context->blits.size(), 3u);
    EXPECT_EQ(effectName(0), "composite-additiveBlending");
    EXPECT_EQ(effectName(1), "composite-additiveBlendingColourer");
    EXPECT_EQ(effectName(2), "2d-sprite-fill-version2");
    // Four vertices with four channels each.
    for (const auto& blit : context->blits)
        EXPECT_EQ(blit.colors.size(), 16u);
    EXPECT_FLOAT_EQ(blendColor("composite-additiveBlendingColourer").z, 1);
}

TEST_F(ColorModeDrawingTest, EveryAdditiveDrawSetsItsOwnColour) {
    load();
    drawSpriteWithColorMode(sprite, gr::Color(255, 0, 0, 255), 2, 0, 0, 1, 1);
    EXPECT_FLOAT_EQ(blendColor("composite-additiveBlending").x, 1);
    drawSpriteWithColorMode(sprite, gr::Color(0, 255, 0, 255), 2, 0, 0, 1, 1);
    // Red must fall back to 0 and green rise to 1, which fails if the second draw reuses the first
    // one's parameter.
    EXPECT_FLOAT_EQ(blendColor("composite-additiveBlending").x, 0);
    EXPECT_FLOAT_EQ(blendColor("composite-additiveBlending").y, 1);
}

TEST_F(ColorModeDrawingTest, PivotsAndTheDrawStatePlaceTheQuad) {
    load();
    gr::DrawState& ds = context->getDrawState();
    ds.translation[0] = 10, ds.translation[1] = 20;
    ds.scale[0] = ds.scale[1] = 2;
    drawSpriteWithColorMode(sprite, ORANGE, 1, 5, 5, 1, 1);
    // Top-left at ((10 + 5 - 4) * 2, (20 + 5 - 2) * 2), the quad twice the sprite's size.
    const std::vector<float>& c = context->blits.at(0).corners;
    // Corners hold three floats per vertex, so 0 and 1 are x and y of the top-left vertex, and 9
    // and 10 those of the fourth, bottom-right one.
    EXPECT_FLOAT_EQ(c[0], 22);
    EXPECT_FLOAT_EQ(c[1], 46);
    EXPECT_FLOAT_EQ(c[9], 22 + 32);
    EXPECT_FLOAT_EQ(c[10], 46 + 16);

    // A plain sprite of a wrapper lands its pivot on the point; blended draws scale the position.
    context->blits.clear();
    lang::Ptr<GameSpriteWrapper> wrapper(new GameSpriteWrapper(*resources, "hero"));
    ASSERT_TRUE(wrapper->isValid());
    drawSpriteWrapperWithColorMode(wrapper.ptr(), 30, 40, {1, 1}, ORANGE, 0);
    // The point 30, 40 less the pivot 4, 2 gives 26, 38, with no trace of the translation and
    // scale set above.
    EXPECT_FLOAT_EQ(context->blits.at(0).corners[0], 26);
    EXPECT_FLOAT_EQ(context->blits.at(0).corners[1], 38);
}

TEST_F(ColorModeDrawingTest, CutFractionsCutTheQuadAndItsTexture) {
    load();
    // Drawing at 4, 2 cancels the pivot, so the whole quad runs from 0, 0 to 16, 8.
    drawNamedSpriteCut("hero", {1, 1}, {0, 0, 0, 0}, 4, 2, 0);
    // The first fraction cuts from the left: half of 16 moves the left edge to 8 while the right
    // edge stays.
    drawNamedSpriteCut("hero", {1, 1}, {0.5f, 0, 0, 0}, 4, 2, 0);
    drawNamedSpriteCut("nobody", {1, 1}, {0, 0, 0, 0}, 4, 2, 0);
    // Three calls leave two blits, because an unknown sprite name draws nothing.
    ASSERT_EQ(context->blits.size(), 2u);
    for (const auto& blit : context->blits) {
        EXPECT_EQ(blit.shader->getName(), "composite-additiveBlending");
        EXPECT_TRUE(blit.colors.empty());
    }
    const std::vector<float>& whole = context->blits[0].corners;
    EXPECT_EQ((std::vector<float>{whole[0], whole[1], whole[9], whole[10]}),
              (std::vector<float>{0, 0, 16, 8}));
    const std::vector<float>& half = context->blits[1].corners;
    EXPECT_EQ((std::vector<float>{half[0], half[1], half[9], half[10]}), (std::vector<float>{8, 0, 16, 8}));
    // The sprite is the image's top-left 16 x 8 of 64 x 64: its right half is u 0.125 to 0.25.
    EXPECT_EQ(context->blits[1].texCoords,
              (std::vector<float>{0.125f, 0, 0.25f, 0, 0.125f, 0.125f, 0.25f, 0.125f}));
}

TEST_F(ColorModeDrawingTest, CompositesDrawEachPart) {
    load();
    lang::Ptr<game::CompoSprite> compo(new game::CompoSprite);
    compo->addPart("hero", sprite, 10, 0);
    // The second part reuses the sprite with its own offset and scale; each part still makes one
    // blit.
    compo->addPart("hero", "2", sprite, {20, 0}, {2, 2}, {1, 1}, 0);
    drawCompoSprite(compo.ptr(), 0, 0, 1, 1);
    EXPECT_EQ(context->blits.size(), 2u);
    context->blits.clear();
    drawSpriteColouredWithMode(sprite, {2, 2}, {1, 1}, ORANGE, 1, 3, 4, 0);
    // Part scale times scale sizes the quad from the given corner.
    const std::vector<float>& c = context->blits.at(0).corners;
    // The pivot is not subtracted here: the quad starts at 3, 4 and ends at 3 + 16 * 2 = 35 and 4
    // + 8 * 2 = 20.
    EXPECT_EQ((std::vector<float>{c[0], c[1], c[9], c[10]}), (std::vector<float>{3, 4, 35, 20}));
}

} // namespace
