/*
 * Runs the drawing effects as scripts do, through gamelua calls in a Lua state, and checks what
 * reaches the recording context. SetUp registers a sprite sheet whose image writes into the
 * context's blit list, and the tests read that list back through drawnSprites() and dots(). The
 * list grows across calls, so a test that compares two drawings clears it in between. Trail points
 * are gathered by script calls but drawn by a C++ call to drawTrajectories().
 */
#include "GameLuaFixture.h"

#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/Effects.h"
#include "gamelua/WorldDrawing.h"
#include "lua/LuaException.h"
#include "render/Spotlight.h"
#include "render/Vignette.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class EffectsTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        // The image appends each blit to the context's list, where the tests find it. Its width of
        // 256 is also the factor in drawnSprites(), so the two must change together.
        sheet = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 256, 64, &context->blits));
        // Each sprite sits at its own x in the sheet, so a blit's source tells which it was.
        const char* names[] = {"PARTICLE_LAUNCHDOT", "TRAIL_WHITE_1",      "TRAIL_WHITE_2",
                               "TRAIL_WHITE_3",      "PROJECTILE_SPECIAL", "band"};
        for (int i = 0; i < 6; ++i)
            sheet->createSprite(names[i], i * 10, 0, 8, 8, game::Sprite::UPRIGHT, 4.f, 4.f);
        resources->getResources().addSpriteSheet("sheet", sheet.ptr());
        make();
        run("gamelua.rubberBandPos = {x = 1, y = 2} gamelua.physicsToWorld = 20 "
            "gamelua.g_aim_glass_animation = 0");
    }
    void TearDown() override {
        sheet = nullptr;
        GameLuaTest::TearDown();
    }
    gamelua::Effects& effects() { return *game->effects; }
    std::vector<std::string> drawnSprites() const {
        const char* names[] = {"DOT", "T1", "T2", "T3", "PUFF", "band"};
        std::vector<std::string> drawn;
        for (const auto& blit : context->blits) {
            // A quad carries texture coordinates as fractions of the sheet, a plain blit its
            // source in pixels; dividing by 256 puts both on one scale. The sprite at pixel 20
            // gives 20 / 256, which rounds back to 20 and picks index 2, T2.
            const float u = blit.texCoords.empty() ? float(blit.source[0]) / 256 : blit.texCoords[0];
            drawn.push_back(names[int(std::lround(u * 256)) / 10]);
        }
        return drawn;
    }
    // Position and size factor of every dot drawn.
    std::vector<std::vector<float>> dots() const {
        std::vector<std::vector<float>> all;
        for (const auto& blit : context->blits)
            all.push_back({blit.x, blit.y, blit.state.scale[0], blit.state.translation[0]});
        return all;
    }

    lang::Ptr<game::SpriteSheet> sheet;
};

TEST_F(EffectsTest, theScopeDrawsDotsAlongThePath) {
    gr::DrawState& state = context->getDrawState();
    state.translation[0] = 8, state.translation[1] = -3, state.scale[0] = 2, state.scale[1] = 2;
    run("gamelua.drawAimGlassNative(10, -5, 0)");
    const auto drawn = dots();
    ASSERT_EQ(drawn.size(), 37u);
    // The factors fall from 0.97333 to 0.01333 over 36 gaps, about 0.02667 a dot, and are
    // multiplied by the caller's scale of 2.
    EXPECT_NEAR(drawn.front()[2], 2 * 0.97333f, 1e-5);
    EXPECT_NEAR(drawn.back()[2], 2 * 0.01333f, 1e-5);
    // The dot keeps its place while it shrinks.
    EXPECT_NEAR(drawn.front()[3], 8 / 0.97333f, 1e-3);
    // The caller's translation and scale must be back afterwards, or later drawing would inherit
    // the last dot's tiny scale.
    EXPECT_EQ(state.translation[0], 8.0f);
    EXPECT_EQ(state.translation[1], -3.0f);
    EXPECT_EQ(state.scale[0], 2.0f);
    EXPECT_EQ(state.scale[1], 2.0f);

    // Half a phase starts the dots between the earlier ones.
    context->blits.clear();
    run("gamelua.g_aim_glass_animation = 0.5 gamelua.drawAimGlassNative(10, -5, 0)");
    ASSERT_FALSE(context->blits.empty());
    // 1 - 0.01333 = 0.98667 is half a gap of 0.02667 above the first dot of phase 0.
    EXPECT_NEAR(dots().front()[2], 2 * (1 - 0.13333334f * 0.1f), 1e-5);
}

TEST_F(EffectsTest, fastLaunchesAreShortenedKeepingTheirDirection) {
    // (300, 400) has length 500 and is cut to 59.999996 along (0.6, 0.8), so it must draw the same
    // dots as the second call.
    run("gamelua.drawAimGlassNative(300, 400, 0)");
    const auto fast = dots();
    context->blits.clear();
    run("gamelua.drawAimGlassNative(" + std::to_string(59.999996 * 0.6) + ", " +
        std::to_string(59.999996 * 0.8) + ", 0)");
    const auto limited = dots();
    ASSERT_EQ(fast.size(), limited.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        EXPECT_NEAR(fast[i][0], limited[i][0], 1e-5 * std::fabs(limited[i][0]) + 0.01) << i;
        EXPECT_NEAR(fast[i][1], limited[i][1], 1e-5 * std::fabs(limited[i][1]) + 0.01) << i;
    }
}

TEST_F(EffectsTest, onlyAForceWithAProjectileBendsThePath) {
    run("gamelua.drawAimGlassNative(10, -5, 0)");
    const auto plain = dots();
    auto drawnWith = [&](const std::string& call) {
        context->blits.clear();
        run(call);
        return dots();
    };
    // The path needs a body with a mass, so shape, size and density are set before the body and
    // its fixture are made.
    auto projectile = std::make_unique<GameObject>(game->world.get());
    projectile->setShapeType(GameObject::SHAPE_BOX);
    projectile->setSize(1, 1);
    projectile->setDensity(1);
    projectile->createBody();
    projectile->createFixture();
    ASSERT_GT(projectile->body->GetMass(), 0);
    game->objects["bird"] = std::move(projectile);
    // A force of 0.005 leaves the path exactly as it was, so a tiny force counts as none even with
    // a projectile.
    EXPECT_EQ(drawnWith("gamelua.currentProjectileName = 'bird' gamelua.drawAimGlassNative(10, -5, 0.005)"),
              plain);
    EXPECT_EQ(drawnWith("gamelua.currentProjectileName = 'none' gamelua.drawAimGlassNative(10, -5, 1)"),
              plain);
    EXPECT_NE(drawnWith("gamelua.currentProjectileName = 'bird' gamelua.drawAimGlassNative(10, -5, 1)"),
              plain);
    // Looking up 'none' must not add an empty entry to the object map.
    EXPECT_EQ(game->objects.size(), 1u);
}

TEST_F(EffectsTest, theRubberBandSpansItsWidth) {
    run("gamelua.drawRubberband(0, 0, 0, 0, 10, 'band') gamelua.drawRubberband(0, 0, 100, 0, 10, 'missing')");
    EXPECT_TRUE(context->blits.empty());
    run("gamelua.drawRubberband(0, 0, 100, 0, 10, 'band')");
    ASSERT_EQ(context->blits.size(), 1u);
    const auto& quad = context->blits[0];
    ASSERT_EQ(quad.kind, gr::test::RecordedBlit::QUAD);
    // Four corners as x, y, z: the band runs from x 0 to 100, and its width of 10 puts the edges 5
    // to either side of the line.
    const std::vector<float> expected = {0, -5, 0, 100, -5, 0, 0, 5, 0, 100, 5, 0};
    ASSERT_EQ(quad.corners.size(), 12u);
    for (size_t i = 0; i < 12; i += 3) {
        EXPECT_NEAR(quad.corners[i], expected[i], 1e-4) << i;
        EXPECT_NEAR(quad.corners[i + 1], expected[i + 1], 1e-4) << i;
    }
}

TEST_F(EffectsTest, trailsCycleTheirSpritesAndKeepTwoShots) {
    run("for i = 1, 7 do gamelua.addToTrajectory(1, i, 0) end gamelua.addPuffToTrajectory(2, 0, 0)");
    effects().drawTrajectories();
    // Seven points run through three sprites, so the seventh is T1 again; the puff comes last.
    EXPECT_EQ(drawnSprites(), (std::vector<std::string>{"T1", "T2", "T3", "T1", "T2", "T3", "T1", "PUFF"}));
    // The next shot keeps the last one's trail beside its own.
    run("gamelua.startNewTrajectory() gamelua.addToTrajectory(3, 5, 5)");
    context->blits.clear();
    effects().drawTrajectories();
    EXPECT_EQ(context->blits.size(), 9u);
    // Two starts in a row push out both kept trails, as the newest two shots are now empty.
    run("gamelua.startNewTrajectory() gamelua.startNewTrajectory()");
    context->blits.clear();
    effects().drawTrajectories();
    EXPECT_TRUE(context->blits.empty());
}

TEST_F(EffectsTest, trajectoryKindsOutsideTheListsAreRefused) {
    // Kinds 1 to 3 are accepted above; 0 and 4 lie just outside on either side.
    for (const char* call : {"gamelua.addToTrajectory(0, 1, 1)", "gamelua.addPuffToTrajectory(4, 1, 1)"})
        EXPECT_THROW(run(call), lua::LuaException) << call;
}

TEST_F(EffectsTest, spotlightAndVignetteComeAndGo) {
    // With nothing enabled, these calls must neither fail nor create a spotlight.
    run("gamelua.setSpotlightPosition(0, 1, 1) gamelua.setSpotlightDim(0.5) gamelua.drawVetchmoorVignette()");
    EXPECT_EQ(effects().getSpotlight(), nullptr);
    for (int i = 0; i < 6; ++i)
        run("gamelua.enableSpotlight(" + std::to_string(i * 10) + ", 7)");
    ASSERT_NE(effects().getSpotlight(), nullptr);
    // Six spots were asked for, but the count stops at 5.
    EXPECT_EQ(effects().getSpotlight()->getSpotCount(), 5);
    run("gamelua.disableSpotlight()");
    EXPECT_EQ(effects().getSpotlight(), nullptr);

    run("gamelua.enableVetchmoorVignette(true)");
    ASSERT_NE(effects().getVignette(), nullptr);
    EXPECT_TRUE(effects().getVignette()->isEnabled());
    run("gamelua.drawVetchmoorVignette() gamelua.enableVetchmoorVignette(false)");
    EXPECT_EQ(effects().getVignette(), nullptr);
}

TEST_F(EffectsTest, particleFilesAreWrittenAsPlainLua) {
    run("gamelua.scriptPath = 'scripts' gamelua.particleTable = {particles = {spark = {count = 12, name = "
        "'x'}}}"
        " gamelua.saveParticleFile('spark')");
    const std::string text = readFile(appData + "scripts/particles/spark.lua");
    // The saved text goes into a [==[ long string, so its quotes need no escaping, and setfenv
    // sends the chunk's globals into loaded instead of the state's own globals.
    run("loaded = {} local chunk = loadstring(" + std::string("[==[") + text +
        "]==]) setfenv(chunk, loaded) chunk()");
    EXPECT_EQ(state->getGlobals()->getTable("loaded").get<int>("count"), 12);
    // Names with a path separator, an unknown entry and a particleTable that is no table are
    // refused. The last case overwrites particleTable, so it has to stay last.
    for (const char* bad : {"gamelua.saveParticleFile('../spark')", "gamelua.saveParticleFile('a/b')",
                            "gamelua.saveParticleFile('absent')",
                            "gamelua.particleTable = 3 gamelua.saveParticleFile('spark')"})
        EXPECT_THROW(run(bad), lua::LuaException) << bad;
}

TEST_F(EffectsTest, particlesDrawThroughTheManager) {
    run("gamelua.g_menu_particle_scale = 2 drawn = gamelua.drawScreenParticles()"
        " gamelua.drawScreenParticlesWithId('a', true, 1) gamelua.drawWorldParticlesWithId('a', false, 3)"
        " gamelua.setParticleEditorActive(true)");
    EXPECT_TRUE(state->getGlobals()->isTrue("drawn"));
    EXPECT_TRUE(game->particleEditorActive);
}

TEST_F(EffectsTest, flashAnimationCallsOnUnknownTagsOnlyLog) {
    run("gamelua.flashAnimationClose('none') gamelua.flashAnimationStop('none', '') "
        "gamelua.flashAnimationSeek('none', 1)"
        " gamelua.flashAnimationSetShader('none', 'additiveBlending') "
        "gamelua.flashAnimationReplaceImage('none', 'i', 'band')"
        " gamelua.updateFlashAnimation(0.1) gamelua.flashAnimationCloseAll() "
        "gamelua.flashAnimationStopAll()");
    EXPECT_GE(log.count("FlashAnimation::close( none ) - Tag 'none' doesn't exist."), 1);
}

} // namespace
