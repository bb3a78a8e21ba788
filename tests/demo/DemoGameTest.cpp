#include "DemoFixture.h"
#include "FontMasks.h"

#include "audio/AudioClip.h"
#include "audio/AudioOutput.h"
#include "game/BitmapFont.h"
#include "game/Resources.h"
#include "game/LuaResources.h"
#include "lua/LuaException.h"
#include "objects/GameObject.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using demo_test::DemoGameTest;
using ::testing::HasSubstr;

// The scene as built: each object's shape, size and place, and the joints by name.
struct Scene {
    std::map<std::string, std::tuple<int, float, float, float, float, float>> objects;
    std::set<std::string> joints;
    bool operator==(const Scene&) const = default;
};

Scene sceneOf(gamelua::GameLua& game) {
    Scene scene;
    for (const auto& [name, object] : game.objects)
        scene.objects[name] = {int(object->shapeType), object->width, object->height,
                               object->radius,         object->x,     object->y};
    for (const auto& joint : game.joints)
        scene.joints.insert(joint.name);
    return scene;
}

// Where a physics point of the level is on the screen, through the game's camera and scale.
struct ScreenPoint {
    float x, y;
};

class DemoPlayTest : public DemoGameTest {
protected:
    ScreenPoint onScreen(const std::string& x, const std::string& y) {
        return {float(number("((" + x + ") * 20 - gamelua.camLeft) * gamelua.worldScale")),
                float(number("((" + y + ") * 20 - gamelua.camTop) * gamelua.worldScale"))};
    }
    // A press on the launcher, a drag of (dx, dy) screen pixels in three moves, held, then released.
    std::string shot(int64_t at, float dx, float dy) {
        const ScreenPoint p = onScreen("gamelua.launchX", "gamelua.launchY");
        std::string script;
        const auto line = [&](int64_t frame, const char* phase, float x, float y) {
            script += "{\"frame\":" + std::to_string(frame) + ",\"type\":\"touch\",\"phase\":\"" + phase +
                      "\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"id\":1}\n";
        };
        line(at, "began", p.x, p.y);
        for (int i = 1; i <= 3; ++i)
            line(at + 2 * i, "moved", p.x + dx * i / 3, p.y + dy * i / 3);
        line(at + 10, "ended", p.x + dx, p.y + dy);
        return script;
    }
    static std::string key(int64_t frame, const char* name, bool down) {
        return "{\"frame\":" + std::to_string(frame) + ",\"type\":\"key\",\"key\":\"" + name +
               "\",\"down\":" + (down ? "true" : "false") + "}\n";
    }
    static std::string tap(int64_t frame, const char* key) { return DemoPlayTest::key(frame, key, true) + DemoPlayTest::key(frame + 1, key, false); }
    std::string state() {
        lua_State* L = app->luaState->getState();
        lua::StackGuard guard(L);
        luaL_dostring(L, "return tostring(gamelua.state)");
        return lua_tostring(L, -1);
    }
    // Frames until the game waits for the next shot or shows the result.
    void settle() {
        for (int i = 0; i < 1200 && state() == "flying"; ++i)
            frame();
        ASSERT_NE(state(), "flying") << "the shot never settled";
    }
};

TEST_F(DemoPlayTest, theFirstLevelPlaysByHandAndEnterAndRGoOn) {
    start();
    ASSERT_TRUE(game().gameLogicLoaded);
    // The frames' log, from the first frame on.
    demo_test::LogLines log;
    frame();
    ASSERT_EQ(state(), "aim");
    ASSERT_EQ(game().objects.count("shot1"), 1u);
    ASSERT_EQ(game().objects.count("launcher"), 1u);

    // A press away from the launcher takes nothing.
    const ScreenPoint far = onScreen("gamelua.launchX + 8", "gamelua.launchY - 6");
    play("{\"frame\":0,\"type\":\"touch\",\"phase\":\"began\",\"x\":" + std::to_string(far.x) + ",\"y\":" +
             std::to_string(far.y) + ",\"id\":1}\n{\"frame\":4,\"type\":\"touch\",\"phase\":\"ended\",\"x\":" +
             std::to_string(far.x - 60) + ",\"y\":" + std::to_string(far.y + 30) + ",\"id\":1}\n",
         10);
    EXPECT_EQ(state(), "aim");
    EXPECT_TRUE(isTrue("gamelua.shotsLeft == 3"));

    // Pulled left and down, released: the projectile flies right and up, along the pull reversed.
    const GameObject& ball = *game().objects.at("shot1");
    float releasedX = 0, releasedY = 0;
    play(shot(0, -50, 25), 10, [&](int64_t i) {
        if (i == 9) releasedX = ball.x, releasedY = ball.y;
    });
    EXPECT_EQ(state(), "flying");
    EXPECT_LT(releasedX, float(number("gamelua.launchX")) - 1) << "the drag did not pull the projectile";
    for (int i = 0; i < 8; ++i)
        frame();
    const float dx = ball.x - releasedX, dy = ball.y - releasedY;
    EXPECT_GT(dx, 1.0f);
    EXPECT_LT(dy, 0.0f);
    // The pull was (-2, 1): the flight starts along (2, -1), bent only by gravity.
    EXPECT_NEAR(std::atan2(-dy, dx), std::atan2(1.0, 2.0), 0.25);
    settle();
    EXPECT_GT(number("gamelua.hits"), 0);
    EXPECT_GT(number("gamelua.score"), 0);

    // Two more shots, then the result panel.
    for (int shotIndex = 2; shotIndex <= 3 && state() == "aim"; ++shotIndex) {
        const double before = number("gamelua.score");
        play(shot(0, -60, 20), 10);
        settle();
        EXPECT_GE(number("gamelua.score"), before);
    }
    ASSERT_EQ(state(), "result");
    EXPECT_TRUE(isTrue("gamelua.result.score == gamelua.score and gamelua.result.best >= gamelua.result.score"));
    EXPECT_TRUE(isTrue("gamelua.highscores.levels['levels/demo1'] == gamelua.result.best"));
    EXPECT_TRUE(exists(appData + "highscores.lua"));

    // Enter: the second level; R restarts it.
    play(tap(0, "RETURN"), 3);
    EXPECT_TRUE(isTrue("gamelua.levelName == 'levels/tower'"));
    EXPECT_EQ(state(), "aim");
    play(shot(0, -50, 25), 12);
    EXPECT_TRUE(isTrue("gamelua.shotsLeft == 2"));
    play(tap(0, "R"), 3);
    EXPECT_TRUE(isTrue("gamelua.levelName == 'levels/tower' and gamelua.shotsLeft == 3 and gamelua.score == 0"));
    EXPECT_EQ(state(), "aim");
    EXPECT_EQ(game().objects.count("shot2"), 0u);
    EXPECT_THAT(log.faults, ::testing::IsEmpty());
}

TEST_F(DemoPlayTest, aTapOrTheControllersAButtonGoesOnFromTheResult) {
    start();
    frame();
    struct Case {
        const char* what;
        std::string script;
    };
    for (const Case& c : std::vector<Case>{
             {"tap", "{\"frame\":0,\"type\":\"touch\",\"phase\":\"began\",\"x\":240,\"y\":160,\"id\":1}\n"
                     "{\"frame\":1,\"type\":\"touch\",\"phase\":\"ended\",\"x\":240,\"y\":160,\"id\":1}\n"},
             {"controller", "{\"frame\":0,\"type\":\"controller\",\"button\":\"GAMEPAD_A\",\"value\":1,"
                            "\"pressed\":true,\"player\":0}\n"
                            "{\"frame\":1,\"type\":\"controller\",\"button\":\"GAMEPAD_A\",\"value\":0,"
                            "\"pressed\":false,\"player\":0}\n"}}) {
        SCOPED_TRACE(c.what);
        run("gamelua.startLevel(1) gamelua.shotsLeft = 0 gamelua.flyingProjectile = nil "
            "gamelua.state = 'flying' gamelua.shotTime = 99");
        frame();
        ASSERT_EQ(state(), "result");
        play(c.script, 3);
        EXPECT_TRUE(isTrue("gamelua.levelName == 'levels/tower'"));
        EXPECT_EQ(state(), "aim");
    }
}

TEST_F(DemoPlayTest, theThreeLevelsLoadAndSettleWithoutAFault) {
    start();
    frame();
    demo_test::LogLines log;
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        run("gamelua.startLevel(" + std::to_string(level) + ")");
        EXPECT_GT(number("(function() local n = 0 for _ in pairs(gamelua.scoringBlocks) do n = n + 1 end "
                         "return n end)()"),
                  2);
        int still = 0;
        for (int i = 0; i < 600 && still < 30; ++i) {
            frame();
            still = isTrue("gamelua.hasMovingObjects == false") ? still + 1 : 0;
        }
        EXPECT_GE(still, 30) << "still moving";
        EXPECT_EQ(state(), "aim");
        capture("DemoLevel-" + std::to_string(level) + ".png");
        // Nothing fell apart by itself.
        EXPECT_TRUE(isTrue("(gamelua.brokenJoints or 0) == 0 and gamelua.removedBlocks == 0"));
    }
    EXPECT_THAT(log.faults, ::testing::IsEmpty());
}

TEST_F(DemoPlayTest, theTowersBreakableJointsBreakUnderAHit) {
    start();
    run("gamelua.startLevel(2)");
    for (int i = 0; i < 60; ++i)
        frame();
    ASSERT_TRUE(isTrue("gamelua.objects.joints.weld_l ~= nil and gamelua.objects.joints.hinge_r ~= nil"));
    // Straight at the ground floor's left pillar.
    run("gamelua.setGravityEnabled('shot1', true) gamelua.setPosition('shot1', 28, 26.5) "
        "gamelua.setVelocity('shot1', 30, 0) gamelua.flyingProjectile = gamelua.objects.world.shot1 "
        "gamelua.state = 'flying' gamelua.shotsLeft = 2");
    for (int i = 0; i < 90; ++i)
        frame();
    EXPECT_GE(number("gamelua.brokenJoints or 0"), 1);
    // What broke was breakable; the plain hinge only goes with an end.
    EXPECT_TRUE(isTrue("gamelua.objects.joints.weld_l == nil or gamelua.objects.joints.weld_r == nil or "
                       "gamelua.objects.joints.hinge_l == nil or gamelua.objects.joints.roof_r == nil"));
}

TEST_F(DemoPlayTest, theWaterLevelsProjectileFloatsAndThePortalSendsItOn) {
    start();
    run("gamelua.startLevel(3)");
    frame();
    const double surface = number("gamelua.waterSurface");
    ASSERT_GT(surface, 20);
    // Dropped into the pool: it sinks in, comes back up and stays at the surface, well above the bed.
    run("gamelua.setGravityEnabled('shot1', true) gamelua.setPosition('shot1', 22, 20) "
        "gamelua.flyingProjectile = gamelua.objects.world.shot1 gamelua.state = 'flying'");
    const GameObject& ball = *game().objects.at("shot1");
    float deepest = 0;
    for (int i = 0; i < 300; ++i) {
        frame();
        deepest = std::max(deepest, ball.y);
    }
    EXPECT_GT(deepest, surface - 1) << "never reached the water";
    EXPECT_LT(deepest, 28.0f) << "sank to the bed";
    EXPECT_NEAR(ball.y, surface, 1.5);

    // Into the entry portal from the left: out at the exit portal.
    run("gamelua.startLevel(3)");
    frame();
    run("gamelua.setGravityEnabled('shot1', true) gamelua.setPosition('shot1', 18, 14) "
        "gamelua.setVelocity('shot1', 20, 0) gamelua.flyingProjectile = gamelua.objects.world.shot1 "
        "gamelua.state = 'flying'");
    const GameObject& exitPortal = *game().objects.at("portal_out");
    bool through = false;
    for (int i = 0; i < 60 && !through; ++i) {
        frame();
        through = std::abs(game().objects.at("shot1")->x - exitPortal.x) < 2.5f &&
                  std::abs(game().objects.at("shot1")->y - exitPortal.y) < 2.5f;
    }
    EXPECT_TRUE(through);
}

// A shot ends once its ball has floated in the pool or barely moved for 2 s, or has left the level, long
// before the 12 s time-out; a press while it goes on is answered on the screen.
TEST_F(DemoPlayTest, aShotEndsOnceItsBallFloatsRestsOrLeavesAndAPressMeanwhileSaysToWait) {
    struct Case {
        const char* what;
        int level;
        // Where the ball is let go, and how fast.
        const char* launch;
        // The frames it may take at most, and at least.
        int most, least;
    };
    const demo_test::FontMasks font;
    for (const Case& c : std::vector<Case>{
             // About a second to reach the water, then 2 s afloat.
             {"afloat in the pool", 3, "22, 20, 0, 0", 4 * 60, 2 * 60},
             // On the ground between the blocks, with nothing else moving.
             {"at rest on the ground", 1, "3, 27.5, 0, 0", 3 * 60, 0},
             {"out of the level", 1, "6, 24, -40, -5", 2 * 60, 0}}) {
        SCOPED_TRACE(c.what);
        start();
        run("gamelua.startLevel(" + std::to_string(c.level) + ")");
        for (int i = 0; i < 120; ++i)
            frame();
        run(std::string("local x, y, vx, vy = ") + c.launch +
            " gamelua.setGravityEnabled('shot1', true) gamelua.setPosition('shot1', x, y) "
            "gamelua.setVelocity('shot1', 0, 0) local m = gamelua.objects.world.shot1.mass or 1 "
            "gamelua.applyImpulse('shot1', vx * m, vy * m) gamelua.shotsLeft = 2 gamelua.shotTime = 0 "
            "gamelua.calmTime = 0 gamelua.stillFrames = 0 "
            "gamelua.flyingProjectile = gamelua.objects.world.shot1 gamelua.state = 'flying'");
        int frames = 0;
        for (; frames < 15 * 60 && state() == "flying"; ++frames) {
            // A press half a second in, let go a frame later.
            if (frames == 30 || frames == 31) {
                play(std::string("{\"frame\":0,\"type\":\"touch\",\"phase\":\"") + (frames == 30 ? "began" : "ended") +
                         "\",\"x\":300,\"y\":100,\"id\":1}\n",
                     0);
            } else {
                frame();
            }
            if (frames == 32) {
                const Picture waiting = capture("DemoPlayTest-waiting-" + std::to_string(c.level) + ".png");
                EXPECT_TRUE(font.drawn(waiting, "WAIT FOR THE SHOT TO END", waiting.height / 2));
            }
        }
        EXPECT_EQ(state(), "aim");
        EXPECT_LE(frames, c.most);
        EXPECT_GE(frames, c.least);
        stop();
        forgetSettings();
    }
}

// The first level tells a new player how to aim until the first shot; the HUD names each level.
TEST_F(DemoPlayTest, theFirstLevelSaysHowToAimUntilTheFirstShotAndTheHudNamesTheLevel) {
    const demo_test::FontMasks font;
    const std::string hint = "PULL BALL BACK - LET GO";
    start();
    frame();
    frame();
    const Picture first = capture("DemoPlayTest-hint.png");
    EXPECT_TRUE(font.drawn(first, hint, first.height / 2));
    EXPECT_TRUE(font.drawn(first, "LEVEL 1", 0));
    play(shot(0, -50, 25), 10);
    ASSERT_EQ(state(), "flying");
    EXPECT_FALSE(font.drawn(capture("DemoPlayTest-hint-flying.png"), hint, first.height / 2));
    settle();
    frame();
    EXPECT_FALSE(font.drawn(capture("DemoPlayTest-hint-gone.png"), hint, first.height / 2));

    run("gamelua.startLevel(2)");
    frame();
    frame();
    const Picture second = capture("DemoPlayTest-level2.png");
    EXPECT_TRUE(font.drawn(second, "LEVEL 2", 0));
    EXPECT_FALSE(font.drawn(second, hint, second.height / 2));
}

// The sounds: with OpenAL Soft's null driver a hit starts the hit sound's voice; muted with M, none starts
// and the setting is kept.
TEST_F(DemoPlayTest, aHitPlaysItsSoundUnlessMuted) {
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted);
        start();
        frame();
        if (muted) play(tap(0, "M"), 2);
        EXPECT_EQ(isTrue("gamelua.settings.audioEnabled == false"), muted);
        game::Resources& resources = app->luaResources->getResources();
        ASSERT_NE(resources.getAudio("hit"), nullptr);
        ASSERT_EQ(resources.getAudioOutput() != nullptr, true);
        lang::Ptr<audio::AudioClip> hit(resources.getAudio("hit"));
        run("gamelua.setGravityEnabled('shot1', true) gamelua.setPosition('shot1', 28, 27) "
            "gamelua.setVelocity('shot1', 30, 0) gamelua.flyingProjectile = gamelua.objects.world.shot1 "
            "gamelua.state = 'flying'");
        bool played = false;
        for (int i = 0; i < 40; ++i) {
            frame();
            played = played || resources.getAudioOutput()->isPlaying(hit);
        }
        EXPECT_GT(number("gamelua.hits"), 0);
        EXPECT_EQ(played, !muted);
        stop();
        forgetSettings();
    }
    // The second start read the muted setting back.
    start();
    EXPECT_TRUE(isTrue("gamelua.settings.audioEnabled == false"));
}

// Captures of the game as drawn: while dragging the band and the scope's dots; at the end the result panel
// with its texts.
TEST_F(DemoPlayTest, theBandTheScopeAndTheResultPanelAreDrawn) {
    start();
    frame();
    const ScreenPoint launcher = onScreen("gamelua.launchX", "gamelua.launchY");
    // Held after the pull, not released.
    std::string script = shot(0, -50, 25);
    script.erase(script.rfind("{\"frame\":10"));
    play(script, 9);
    ASSERT_EQ(state(), "aim");
    const Picture drag = capture("DemoPlayTest-drag.png");
    const auto count = [](const Picture& p, int x0, int y0, int x1, int y1, auto match) {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x)
                if (match(p.at(x, y))) ++n;
        return n;
    };
    const auto near = [](std::array<int, 3> c, std::array<int, 3> want, int d) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(c[i] - want[i]) > d) return false;
        return true;
    };
    // The band's dark brown between the fork and the pulled projectile.
    const int lx = int(launcher.x), ly = int(launcher.y);
    EXPECT_GT(count(drag, lx - 60, ly - 20, lx + 20, ly + 40, [&](auto c) { return near(c, {70, 40, 20}, 12); }), 20);
    // The scope's white dots ahead of the launcher, in the sky.
    EXPECT_GT(count(drag, lx + 20, 0, drag.width, ly, [&](auto c) { return near(c, {255, 255, 255}, 20); }), 30);
    // Not drawn before the press.
    TearDown();
    SetUp();
    start();
    frame();
    frame();
    const Picture idle = capture("DemoPlayTest-idle.png");
    EXPECT_EQ(count(idle, lx + 20, 200, idle.width, ly, [&](auto c) { return near(c, {255, 255, 255}, 20); }), 0);

    run("gamelua.shotsLeft = 0 gamelua.flyingProjectile = nil gamelua.state = 'flying' gamelua.shotTime = 99");
    frame();
    ASSERT_EQ(state(), "result");
    frame();
    const Picture panel = capture("DemoPlayTest-result.png");
    // The panel's dark blue in the middle, white text on it, the sky around it.
    const int cx = panel.width / 2, cy = panel.height / 2;
    EXPECT_TRUE(near(panel.at(cx - 150, cy + 30), {40, 52, 81}, 30)) << panel.at(cx - 150, cy + 30)[2];
    EXPECT_GT(count(panel, cx - 170, cy - 100, cx + 170, cy + 100, [&](auto c) { return near(c, {255, 255, 255}, 10); }),
              600);
    EXPECT_TRUE(near(panel.at(4, panel.height / 2), {150, 200, 240}, 10));
}

// The bitmap font's glyphs, every one in a string at scale 1 and 2 on black: the rows just above and just
// below each glyph's box hold background only (nothing else of the atlas bleeds into a quad).
TEST_F(DemoGameTest, everyGlyphOfTheFontDrawsInsideItsBox) {
    start();
    game::Resources& resources = app->luaResources->getResources();
    resources.useFont("FONT_BASIC");
    auto* font = dynamic_cast<game::BitmapFont*>(resources.getFont());
    ASSERT_NE(font, nullptr);
    std::string all;
    for (int32_t c = 32; c < 127; ++c)
        if (font->hasGlyph(c)) all += char(c);
    ASSERT_GE(all.size(), 20u);
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // Rows of glyphs that fit the screen.
        const int perRow = WIDTH / ((font->getGlyph('0')->getWidth() + font->getTracking()) * scale) - 1;
        std::vector<std::string> rows;
        for (size_t i = 0; i < all.size(); i += size_t(perRow))
            rows.push_back(all.substr(i, size_t(perRow)));
        const int lineHeight = (font->getHeight() + 6) * scale;
        {
            gr::SceneScope scene(context.ptr());
            context->clear(0xFF000000, true, true, true);
            context->getDrawState() = gr::DrawState();
            for (size_t r = 0; r < rows.size(); ++r)
                font->draw(context.ptr(), rows[r], game::Anchor{game::Anchor::TOP, game::Anchor::LEFT}, 4,
                           float(4 + int(r) * lineHeight), float(scale), float(scale));
        }
        const Picture picture = capture("DemoGlyphs-" + std::to_string(scale) + ".png");
        int lit = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            int pen = 4;
            const int top = 4 + int(r) * lineHeight;
            for (const char c : rows[r]) {
                const game::Sprite* glyph = font->getGlyph(c);
                const int w = glyph->getWidth() * scale, h = glyph->getHeight() * scale;
                // The quad's outermost rows show the glyph's clear border sampled at or beyond its
                // middle, so only something from outside the glyph's rectangle (a neighbour, a wrap
                // past the atlas's edge, coordinates off the texels) can light them or the rows beyond.
                for (int x = pen; x < pen + w; ++x) {
                    for (const int y : {top - 1, top, top + h - 1, top + h})
                        EXPECT_EQ(picture.at(x, y), (std::array<int, 3>{0, 0, 0}))
                            << "'" << c << "' at " << x << ", " << y;
                    for (int y = top; y < top + h; ++y)
                        lit += picture.at(x, y)[0] > 128;
                }
                pen += (glyph->getWidth() + font->getTracking()) * scale;
            }
        }
        // And the glyphs were drawn.
        EXPECT_GT(lit, int(all.size()) * 10 * scale * scale);
    }
}

TEST_F(DemoGameTest, theLuaLevelBuildsTheSameSceneAsTheJsonOne) {
    start();
    run("gamelua.LEVELS[1] = 'levels/demo1' gamelua.startLevel(1)");
    const Scene json = sceneOf(game());
    // The level's eight, the launcher and the first projectile.
    ASSERT_EQ(json.objects.size(), 10u);
    ASSERT_EQ(json.joints.size(), 1u);
    run("gamelua.LEVELS[1] = 'levels/demo2' gamelua.startLevel(1)");
    EXPECT_TRUE(sceneOf(game()) == json);
    EXPECT_TRUE(isTrue("gamelua.loadedObjects.world.plank.strength == 30"));
}

TEST_F(DemoGameTest, aJointThePhysicsRefusesIsLeftOutAndTheLevelPlaysOn) {
    start();
    run("gamelua.LEVELS[1] = 'levels/demo1' gamelua.startLevel(1)");
    demo_test::LogLines log;
    // The level's hinge again under another name, once of a type that does not exist.
    run("gamelua.buildLevel({world = {}, joints = {"
        "bad = {type = 9, end1 = 'plank', end2 = 'box_l3', x1 = -2, y1 = 0.5, x2 = 0, y2 = -1}, "
        "good = {type = 3, end1 = 'plank', end2 = 'box_l3', x1 = -2, y1 = 0.5, x2 = 0, y2 = -1}}})");
    EXPECT_TRUE(log.has("Joint bad left out:")) << "no warning for the refused joint";
    EXPECT_FALSE(log.has("Joint good left out:"));
    const Scene scene = sceneOf(game());
    EXPECT_TRUE(scene.joints.count("good"));
    EXPECT_FALSE(scene.joints.count("bad"));
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(isTrue("gamelua.state == 'aim'"));
    for (const std::string& line : log.faults)
        EXPECT_THAT(line, HasSubstr("Joint bad left out:"));
}

TEST_F(DemoGameTest, everyRegisteredFunctionIsBuilt) {
    start();
    // An unbuilt function is the stub closure whose one upvalue is its own name; built ones hold the
    // object and member pointers.
    lua_State* L = app->luaState->getState();
    for (const char* name : gamelua::GameLua::apiNames()) {
        lua::StackGuard guard(L);
        lua::detail::pushTable(L, game());
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        ASSERT_TRUE(lua_isfunction(L, -1)) << name;
        const char* upvalue = lua_getupvalue(L, -1, 1);
        EXPECT_FALSE(upvalue && lua_type(L, -1) == LUA_TSTRING) << "gamelua." << name << " is not built yet";
    }
    // And a call of one as the scripts make it reaches its body.
    EXPECT_TRUE(isTrue("gamelua.isPhysicsEnabled() == false"));
}

// Damaged bundles: each stops with its cause named, or goes on and says what is missing; none crashes.
TEST_F(DemoGameTest, aDamagedBundleIsRefusedOrReportedByName) {
    struct Case {
        const char* what;
        std::function<void(const std::string& bundle)> damage;
        // Empty: the game starts and runs; causes that may each be the one are parted by "|".
        std::string refusal;
        std::string logged;
    };
    const auto truncate = [](const std::string& path, size_t size) {
        std::string text = readFile(path);
        text.resize(std::min(size, text.size()));
        writeFile(path, text);
    };
    const std::vector<Case> cases = {
        {"missing game logic",
         [](const std::string& bundle) { std::filesystem::remove(bundle + "scripts/gamelogic.lua"); },
         "Unable to load lua file scripts/gamelogic.lua", "scripts/gamelogic.lua"},
        {"damaged sheet", [&](const std::string& bundle) { truncate(bundle + "images/demo.json", 40); },
         "Cannot load images/demo.json", ""},
        {"damaged font", [&](const std::string& bundle) { truncate(bundle + "fonts/FONT_BASIC.fnt", 30); },
         "Cannot load fonts/FONT_BASIC.fnt", ""},
        {"damaged level", [&](const std::string& bundle) { truncate(bundle + "levels/demo1.json", 50); }, "",
         "Level levels/demo1 did not load"},
        {"short data key",
         [](const std::string& bundle) {
             std::string info = readFile(bundle + "Info.json");
             const size_t at = info.find("\"KESTRA_DATA_KEY\": \"") + 20;
             info.erase(at, 10);
             writeFile(bundle + "Info.json", info);
         },
         "Setting KESTRA_DATA_KEY must be 64 hexadecimal digits", ""},
        {"another data key",
         [](const std::string& bundle) {
             std::string info = readFile(bundle + "Info.json");
             const size_t at = info.find("\"KESTRA_DATA_KEY\": \"") + 20;
             info.replace(at, 64, std::string(64, '7'));
             writeFile(bundle + "Info.json", info);
         },
         // A wrong key gives well-formed padding now and then, and the archive reader refuses the bytes.
         "Failed to decrypt input data|Unrecognized compressed archive", "Unable to load lua file scripts/options.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.damage(bundle);
        demo_test::LogLines log;
        std::string refusal;
        try {
            start();
            for (int i = 0; i < 3; ++i)
                frame();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            std::vector<::testing::Matcher<std::string>> causes;
            for (size_t from = 0, bar; from <= c.refusal.size(); from = bar + 1) {
                bar = std::min(c.refusal.find('|', from), c.refusal.size());
                causes.push_back(HasSubstr(c.refusal.substr(from, bar - from)));
            }
            EXPECT_THAT(refusal, ::testing::AnyOfArray(causes));
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.has(c.logged)) << c.logged;
        }
        stop();
    }
}

} // namespace
