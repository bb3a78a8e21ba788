/*
 * Checks the camera and drawing functions that scripts call: filled and textured rectangles,
 * render state, viewport, world scale, zoom steps and the time stamp. Scripts run through the
 * fixture, and the results are read from a recorder of draw calls, from the context's draw state
 * or from the game object. Tests first put odd marker values into the shared state, so that a
 * field which was reset, kept or never touched can be told apart. Two tests lend the game an app
 * of their own and give the fixture's back before it goes out of scope.
 */
#include "WorldDrawingFixture.h"

#include "data/DataFiles.h"
#include "gamelua/Camera.h"
#include "gamelua/GameApp.h"
#include "lang/Format.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "particles/Manager.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using gamelua_test::WorldDrawingTest;

class CameraTest : public WorldDrawingTest {
protected:
    float number(const std::string& expression) {
        run("result = " + expression);
        return state->getGlobals()->get<float>("result");
    }
    // Returned by reference, so tests can change the state the next draw will see.
    gr::DrawState& drawState() { return context->getDrawState(); }
};

TEST_F(CameraTest, drawRectFillsUnderTheResetStateOrTheKeptOne) {
    // A marker: the fill must see 0 if the state was reset and 7 if it was kept.
    drawState().translation[0] = 7;
    // The four numbers after the colour are two corners, not a position and a size: (10, 20) to
    // (30, 25) gives 20 x 5.
    run("gamelua.drawRect(1, 0, 0, 1, 10, 20, 30, 25, false)");
    ASSERT_EQ(recorder->fills.size(), 1u);
    const auto& red = recorder->fills[0];
    EXPECT_EQ(red.colour, 0xFFFF0000u);
    EXPECT_EQ(red.x, 10);
    EXPECT_EQ(red.y, 20);
    EXPECT_EQ(red.width, 20);
    EXPECT_EQ(red.height, 5);
    EXPECT_EQ(red.blend, 0);
    EXPECT_EQ(red.state.translation[0], 0);
    EXPECT_EQ(red.state.clipRect.left(), -32000);
    EXPECT_EQ(red.state.userWords[1], 5);
    drawState().translation[0] = 7;
    run("gamelua.drawRect(0, 0.5, 1, 0.25, 1.9, 2.9, 4.5, 3.1, true)");
    const auto& kept = recorder->fills.at(1);
    EXPECT_EQ(kept.state.translation[0], 7);
    // Colours are passed as red, green, blue, alpha but packed with alpha on top. Fractions are
    // cut off: 0.25 * 255 = 63.75 gives 3F and 0.5 * 255 = 127.5 gives 7F.
    EXPECT_EQ(kept.colour, 0x3F007FFFu);
    EXPECT_EQ(kept.x, 1);
    // The size is cut off after subtracting: 4.5 - 1.9 = 2.6 gives 2, where cutting the corners
    // first would give 4 - 1 = 3. The height of 0.2 becomes 0 and the fill is still issued.
    EXPECT_EQ(kept.width, 2);
    EXPECT_EQ(kept.height, 0);
}

TEST_F(CameraTest, drawRectColoursStayInTheirBytesAndBadCornersDrawNothing) {
    struct Case {
        const char* call;
        uint32_t colour;
    };
    // Each channel is held to 0 through 1 before it is packed: 1.5 and infinity become FF, -2 and
    // NaN become 00. Without that, one channel could spill into its neighbour's byte.
    const Case cases[] = {{"1.5, 0, 0, 1", 0xFFFF0000u},
                          {"0, 0, -2, 1", 0xFF000000u},
                          {"0/0, 1, 0, 1", 0xFF00FF00u},
                          {"0, 0, 1/0, 0", 0x000000FFu}};
    for (const Case& c : cases) {
        recorder->fills.clear();
        run(std::string("gamelua.drawRect(") + c.call + ", 0, 0, 1, 1, false)");
        ASSERT_EQ(recorder->fills.size(), 1u) << c.call;
        EXPECT_EQ(recorder->fills[0].colour, c.colour) << c.call;
    }
    recorder->fills.clear();
    // One corner is NaN and one infinite. In the third call both corners are finite, but their
    // distance of 6e38 is beyond what a float can hold, so the width overflows.
    run("gamelua.drawRect(1, 1, 1, 1, 0/0, 0, 1, 1, false) gamelua.drawRect(1, 1, 1, 1, 0, 0, 1/0, 1, false)"
        "gamelua.drawRect(1, 1, 1, 1, -3e38, 0, 3e38, 1, false)");
    EXPECT_TRUE(recorder->fills.empty());
    // Far but finite corners are held to what the context can take.
    run("gamelua.drawRect(1, 1, 1, 1, -1e20, 0, 1e20, 1, false)");
    ASSERT_EQ(recorder->fills.size(), 1u);
    // Checks only the signs, since the point is that huge corners do not wrap round to the other
    // side.
    EXPECT_LT(recorder->fills[0].x, 0);
    EXPECT_GT(recorder->fills[0].width, 0);
}

TEST_F(CameraTest, drawTexturedRectTakesTheSheetTextureAndTheCamera) {
    // The game keeps the viewport corner negated, so -30 and 5 become the 30 and -5 in the source
    // rectangle below.
    run("gamelua.setCameraViewport(-30, 5, 100, 100)");
    drawState().alphaFactor = 0.5f;
    run("gamelua.drawTexturedRect('ball', 1, 2, 11.5, 22, true)");
    ASSERT_EQ(recorder->textured.size(), 1u);
    const auto& t = recorder->textured[0];
    EXPECT_EQ(t.image, balls->getImage());
    EXPECT_EQ(t.source.left(), 64);
    EXPECT_EQ(t.source.top(), 64);
    EXPECT_EQ(t.source.right(), 30 - 16);
    EXPECT_EQ(t.source.bottom(), -5);
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.y, 2);
    // 11.5 - 1 = 10.5 is cut to 10.
    EXPECT_EQ(t.width, 10);
    EXPECT_EQ(t.height, 20);
    // The 0.5 set before the call is not used; the rectangle is drawn with full alpha.
    EXPECT_EQ(t.state.alphaFactor, 1);
    // Neither name gives a sprite to draw: each call logs a warning and adds no record, so the
    // count stays at 1.
    run("gamelua.drawTexturedRect('house', 0, 0, 1, 1, false) gamelua.drawTexturedRect('none', 0, 0, 1, 1, "
        "false)");
    EXPECT_EQ(recorder->textured.size(), 1u);
    EXPECT_TRUE(log.has(lang::log::WARNING, "drawTexturedRect: no sprite none to draw"));
    EXPECT_TRUE(log.has(lang::log::WARNING, "drawTexturedRect: no sprite house to draw"));
}

TEST_F(CameraTest, renderStateSetsOnlyTheFieldsItsArgumentsReach) {
    struct Case {
        const char* arguments;
        float translation[2], scale[2], angle, pivot[2], alpha;
    };
    // The value 9 marks a field the call must leave alone. A pair is set only when both of its
    // numbers are there: with three arguments the lone 3 does not touch the scale, and with six
    // the lone 6 does not touch the pivot. A ninth argument is ignored.
    const Case cases[] = {
        {"", {9, 9}, {9, 9}, 9, {9, 9}, 9},
        {"1", {9, 9}, {9, 9}, 9, {9, 9}, 9},
        {"1, 2, 3", {1, 2}, {9, 9}, 9, {9, 9}, 9},
        {"1, 2, 3, 4, 0.5, 6", {1, 2}, {3, 4}, 0.5f, {9, 9}, 9},
        {"1, 2, 3, 4, 0.5, 6, 7, 0.25", {1, 2}, {3, 4}, 0.5f, {6, 7}, 0.25f},
        {"1, 2, 3, 4, 0.5, 6, 7, 0.25, 99", {1, 2}, {3, 4}, 0.5f, {6, 7}, 0.25f},
    };
    for (const Case& c : cases) {
        gr::DrawState& ds = drawState();
        ds.translation[0] = ds.translation[1] = ds.scale[0] = ds.scale[1] = ds.angle = 9;
        ds.pivot[0] = ds.pivot[1] = ds.alphaFactor = ds.rotation[0] = 9;
        run(std::string("gamelua.setRenderState(") + c.arguments + ")");
        EXPECT_EQ(ds.translation[0], c.translation[0]) << c.arguments;
        EXPECT_EQ(ds.translation[1], c.translation[1]) << c.arguments;
        EXPECT_EQ(ds.scale[0], c.scale[0]) << c.arguments;
        EXPECT_EQ(ds.scale[1], c.scale[1]) << c.arguments;
        EXPECT_EQ(ds.angle, c.angle) << c.arguments;
        // The rotation terms follow the angle, so they stay at the marker when the angle is not
        // reached.
        EXPECT_EQ(ds.rotation[0], c.angle == 9 ? 9 : std::cos(c.angle)) << c.arguments;
        EXPECT_EQ(ds.pivot[0], c.pivot[0]) << c.arguments;
        EXPECT_EQ(ds.pivot[1], c.pivot[1]) << c.arguments;
        EXPECT_EQ(ds.alphaFactor, c.alpha) << c.arguments;
    }
    EXPECT_THROW(run("gamelua.setRenderState(1, 'two')"), lua::LuaException);
}

TEST_F(CameraTest, anglesAndAlpha) {
    run("gamelua.setAngleDEG(90)");
    // 90 degrees is pi / 2, here as the nearest float. The four rotation terms are cos, sin, -sin
    // and cos of that angle and must change together with it.
    EXPECT_EQ(drawState().angle, 1.5707964f);
    EXPECT_EQ(drawState().rotation[0], std::cos(1.5707964f));
    EXPECT_EQ(drawState().rotation[1], std::sin(1.5707964f));
    EXPECT_EQ(drawState().rotation[2], -std::sin(1.5707964f));
    EXPECT_EQ(drawState().rotation[3], std::cos(1.5707964f));
    run("gamelua.setAngleRAD(-0.5) gamelua.setAlpha(0.25)");
    EXPECT_EQ(drawState().angle, -0.5f);
    EXPECT_EQ(drawState().rotation[1], std::sin(-0.5f));
    EXPECT_EQ(drawState().alphaFactor, 0.25f);
}

TEST_F(CameraTest, viewportReachesTheCameraTheParticlesAndBothThemes) {
    run("theme = {color = {}, layers = {}}");
    const lua::LuaTable themeTable = state->getGlobals()->getTable("theme");
    game->theme = new ThemeData(themeTable, 0, 0, false, nullptr);
    // Fired while the call runs, with the camera's x, y, width and height.
    std::vector<float> fired;
    const lang::Ptr<lang::event::Link> link = lang::event::EventProcessor::getDefault()->doListen(
        gamelua::GameLua::viewportChanged,
        [&](float x, float y, float width, float height) { fired = {x, y, width, height}; }, true);
    run("gamelua.setCameraViewport(100, 50, 480, 320) x, y = gamelua.getCameraTopLeft()");
    EXPECT_EQ(fired, (std::vector<float>{100, 50, 480, 320}));
    // The camera offset is the viewport corner negated; getCameraTopLeft turns it back, so the
    // script reads 100 and 50 again.
    EXPECT_EQ(game->cameraX, -100);
    EXPECT_EQ(game->cameraY, -50);
    EXPECT_EQ(state->getGlobals()->get<float>("x"), 100);
    EXPECT_EQ(state->getGlobals()->get<float>("y"), 50);
    EXPECT_EQ(game->theme->viewport[2], 480);
    // The particles' view is that rectangle with a margin of 4 % on every side.
    const particle::Rect view = game->particles->getViewRect();
    // 4 % of 480 is 19.2, so the view runs from 80.8 to 599.2 across; 4 % of 320 is 12.8, which
    // puts the bottom at 382.8.
    EXPECT_FLOAT_EQ(view.left, 100 - 0.04f * 480);
    EXPECT_FLOAT_EQ(view.right, 580 + 0.04f * 480);
    EXPECT_FLOAT_EQ(view.bottom, 370 + 0.04f * 320);
    // While a previous theme exists as well, both have to follow the viewport. Index 1 is y and
    // index 3 the height.
    game->previousTheme = new ThemeData(themeTable, 0, 0, false, nullptr);
    run("gamelua.setCameraViewport(1, 2, 3, 4)");
    EXPECT_EQ(game->theme->viewport[1], 2);
    EXPECT_EQ(game->previousTheme->viewport[3], 4);
}

TEST_F(CameraTest, loopingParticlesRefillAlikeWhereverTheCameraLooks) {
    run("particleTable = {particles = {rain = {sprites = {'ball'}, lifeTime = 1, looping = true, "
        "density = 1000, emitter_box = {}}}}");
    // A view of 400 x 300 at (x, y) with one particle in it, then panned and then widened: the
    // particles refilled into the uncovered strips.
    const auto refills = [&](float x, float y) {
        // Starts each run empty, so the two runs can be compared.
        game->particles->clearAll();
        const auto view = [&](float dx, float dy, float width, float height) {
            run(lang::Format("gamelua.setCameraViewport({0}, {1}, {2}, {3})", x + dx, y + dy, width, height)
                    .format());
        };
        view(0, 0, 400, 300);
        game->particles->spawn(particle::WORLD, "rain", 1, true, "", x + 200, y + 150, 0, 0, 0);
        // The pan uncovers a strip at the right and one at the bottom.
        view(100, 50, 400, 300);
        const size_t panned = game->particles->countParticles(particle::WORLD);
        // The view now spans -60 to 540 and 0 to 360 from the start point, which uncovers new
        // ground on all four sides of the panned one.
        view(-60, 0, 600, 360);
        return std::pair(panned, game->particles->countParticles(particle::WORLD));
    };
    const auto [panned, widened] = refills(0, 0);
    EXPECT_GT(panned, 100u);
    EXPECT_GT(widened, panned);
    // Repeats the same moves far from the origin. The counts should depend on the size of the
    // uncovered strips and not on where they lie; a difference of up to 4 is allowed.
    const auto [awayPanned, awayWidened] = refills(4096, -2048);
    EXPECT_NEAR(double(awayPanned), double(panned), 4);
    EXPECT_NEAR(double(awayWidened), double(widened), 4);
}

TEST_F(CameraTest, worldScaleSetsCameraThemesMinimumAndZoom) {
    gamelua::GameApp app(context.ptr(), nullptr);
    game->app = &app;
    // Differs from the scale set next, so the check proves that the reference was written.
    app.zoomReference = 3;
    // The minimum is a plain field of the script table, and setWorldScale is what copies it into
    // the game.
    run("gamelua.minWorldScale = 0.4 gamelua.setWorldScale(1.25)");
    EXPECT_EQ(game->minWorldScale, 0.4f);
    EXPECT_EQ(game->cameraScaleX, 1.25f);
    EXPECT_EQ(game->cameraScaleY, 1.25f);
    EXPECT_EQ(app.zoom, 1.25f);
    EXPECT_EQ(app.zoomReference, 1.25f);
    run("theme = {color = {}, layers = {}}");
    game->theme = new ThemeData(state->getGlobals()->getTable("theme"), 0, 0, false, nullptr);
    run("gamelua.minWorldScale = 'small' gamelua.setWorldScale(0.75)");
    // A minimum that is not a number falls back to 1 instead of keeping the earlier 0.4.
    EXPECT_EQ(game->minWorldScale, 1.0f);
    EXPECT_EQ(game->theme->worldScale, 0.75f);
    EXPECT_EQ(app.zoomReference, 0.75f);
    // The local app dies with this test, so the game gets the fixture's app back. The scale must
    // reach the camera with that one too.
    game->app = &data->app;
    run("gamelua.setWorldScale(2)");
    EXPECT_EQ(game->cameraScaleX, 2);
}

TEST_F(CameraTest, zoomStepsCycleAndNeedTwoSteps) {
    gamelua::GameApp app(context.ptr(), nullptr);
    game->app = &app;
    // Three steps from 1 to 2 lie at 1, 1.5 and 2. Each call goes one step up, and after the last
    // it returns to the first.
    for (float expected : {1.5f, 2.0f, 1.0f, 1.5f}) {
        run("gamelua.toggleZoomSteps(1, 2, 3)");
        EXPECT_FLOAT_EQ(app.zoomAnimationTarget, expected);
        // Each call starts the animation afresh.
        EXPECT_EQ(app.zoomAnimationElapsed, 0);
        // Where the animation ends.
        app.zoom = app.zoomAnimationTarget;
    }
    // Between steps the nearest one is taken to be the current one.
    app.zoom = 1.3f;
    // 1.3 is 0.2 away from 1.5 and 0.3 from 1, so 1.5 counts as current and the next step is 2.
    run("gamelua.toggleZoomSteps(1, 2, 3)");
    EXPECT_FLOAT_EQ(app.zoomAnimationTarget, 2.0f);
    // No step of the ranges used here, so it shows whether a refused call changed the target.
    app.zoomAnimationTarget = 7;
    for (const char* call : {"1, 2, 1", "1, 2, 0", "1, 2, -4"})
        EXPECT_THROW(run(std::string("gamelua.toggleZoomSteps(") + call + ")"), lang::Exception) << call;
    // A range that is NaN, infinite or empty does not throw, unlike a bad step count; it leaves
    // the target as it was.
    run("gamelua.toggleZoomSteps(0/0, 2, 3) gamelua.toggleZoomSteps(1, 1/0, 3) gamelua.toggleZoomSteps(2, 2, "
        "3)");
    EXPECT_EQ(app.zoomAnimationTarget, 7);
    EXPECT_TRUE(log.has(lang::log::WARNING, "toggleZoomSteps: ignored the zoom range 2 to 2"));
    game->app = &data->app;
    // The same call worked with the test's own app, so it is the fixture's app that makes it
    // throw.
    EXPECT_THROW(run("gamelua.toggleZoomSteps(1, 2, 3)"), lua::LuaException);
}

TEST_F(CameraTest, cloudPacksAndTheExactTimeStamp) {
    addCloudDataDir("pack", "data_cloud/pack");
    run("yes, no = gamelua.hasCloudDirForPack('pack'), gamelua.hasCloudDirForPack('other')");
    EXPECT_TRUE(state->getGlobals()->get<bool>("yes"));
    EXPECT_FALSE(state->getGlobals()->get<bool>("no"));
    // Clock readings before and after the script bracket the stamp, so the test needs no
    // tolerance.
    const int64_t before = lang::monotonicTimeMillis();
    run("stamp = gamelua.getSystemTimeStamp()");
    const int64_t after = lang::monotonicTimeMillis();
    // Read as a double because a float holds whole numbers exactly only up to 16777216, which is
    // under five hours in milliseconds.
    const double stamp = state->getGlobals()->get<double>("stamp");
    EXPECT_EQ(stamp, std::floor(stamp));
    EXPECT_GE(stamp, double(before));
    EXPECT_LE(stamp, double(after));
}

} // namespace
