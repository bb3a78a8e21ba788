/*
 * Tests the particle manager from the outside: effects are written as Lua tables, spawned through
 * C++ or the script functions, stepped, and then read back from the manager's own definitions and
 * particle lists. The fixture joins a fake game, a sprite sheet and a recording context, and its
 * helpers define, spawn and look up effects by name. An effect's table is read when it is first
 * spawned, so a test has to define before it spawns and spawn before it looks anything up.
 * Expected values are mostly worked out from lifetimes, step lengths and limits.
 */
#include "particles/Manager.h"

#include "GameFake.h"
#include "RecordingContext.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "lua/LuaException.h"
#include "objects/ObjectFactory.h"
#include "objects/Physics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using particle::Manager;
using particle::SCREEN;
using particle::WORLD;
using particle::test::GameFake;

// A manager over a recording context (100 x 100) with the sprites "a", "b" and "c".
class ParticleManagerTest : public ::testing::Test {
protected:
    // The global particleTable has to exist before define can index it, and the manager comes last
    // because it takes the state, the game, the resources and the context.
    ParticleManagerTest() {
        sheet = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 64, 64));
        for (const char* name : {"a", "b", "c"})
            sheet->createSprite(name, 0, 0, 8, 8, game::Sprite::UPRIGHT, 4.f, 4.f);
        resources->addSpriteSheet("sheet", sheet.ptr());
        game.run("particleTable = {particles = {}}");
        manager = std::make_unique<Manager>(&game.state, &game, resources.ptr(), context.ptr());
    }

    // Defines the effect `name` by a Lua table constructor.
    void define(const std::string& name, const std::string& table) {
        // The name is pasted between single quotes and the table is run as Lua source, so a name
        // with a quote in it would break the script. This changes only the Lua side; a definition
        // the manager has already loaded stays as it is unless the table sets alwaysLoad.
        game.run("particleTable.particles['" + name + "'] = " + table);
    }
    // A missing definition is recorded as a failure, but the caller still gets an empty one to
    // read, so the test goes on instead of dereferencing null. Before the first successful spawn
    // there is nothing to find.
    const particle::Definition& definition(const std::string& name) {
        const particle::Definition* d = manager->findDefinition(name);
        EXPECT_NE(d, nullptr) << name;
        static const particle::Definition none;
        return d ? *d : none;
    }
    // Gives a reference to the manager's own list, not a copy: sizes and elements change with the
    // next spawn or step, so keep a value if you need to compare it later.
    const std::vector<particle::Particle>& live(const std::string& name, uint32_t layer = WORLD) {
        return definition(name).particles[layer];
    }
    // Takes the layer after the count, while the manager wants it first. The zeros put the burst
    // at the origin with no extent and no angle.
    void spawn(const std::string& name, int count, uint32_t layer = WORLD, bool ignore = false,
               const std::string& id = "") {
        manager->spawn(layer, name, count, ignore, id, 0, 0, 0, 0, 0);
    }

    lang::Ptr<gr::test::RecordingContext> context{new gr::test::RecordingContext};
    lang::Ptr<game::Resources> resources{new game::Resources(context.ptr())};
    lang::Ptr<game::SpriteSheet> sheet;
    GameFake game;
    // Declared last so that it is destroyed first, while the game, resources and context it was
    // given still exist.
    std::unique_ptr<Manager> manager;
};

const char* const SIMPLE = "{sprites = {'a'}, lifeTime = 2, emitter_circle = {}}";

TEST_F(ParticleManagerTest, AMinimalDefinitionTakesTheDefaults) {
    define("fx", SIMPLE);
    spawn("fx", 1);
    const particle::Definition& d = definition("fx");
    EXPECT_EQ(d.emitter, particle::EMITTER_CIRCLE);
    EXPECT_EQ(d.circleAngleMin, 0);
    EXPECT_EQ(d.circleAngleMax, 360);
    EXPECT_TRUE(d.randomizeBirthPosition);
    EXPECT_EQ(d.colorMode, 0);
    EXPECT_EQ(d.alphaBegin, 1);
    EXPECT_EQ(d.alphaMiddle, 1);
    EXPECT_EQ(d.alphaEnd, 1);
    // The middle point defaults to half the lifeTime, 2 / 2 = 1, and the animation length to the
    // whole of it.
    EXPECT_EQ(d.alphaMiddleTime, 1);
    EXPECT_EQ(d.animationLength, 2);
    EXPECT_EQ(d.targetFraction, 1);
    EXPECT_FALSE(d.wobble);
    EXPECT_FALSE(d.looping);
    ASSERT_EQ(d.particles[WORLD].size(), 1u);
    // Eight steps of 0.25 make 2 seconds, the full lifeTime, so the particle may be gone after the
    // last one; hence the check for an empty list.
    for (float t = 0; t < 1.9f; t += 0.25f) {
        manager->step(WORLD, 0.25f);
        if (!d.particles[WORLD].empty()) {
            EXPECT_FLOAT_EQ(d.particles[WORLD][0].alpha, 1);
        }
    }
}

TEST_F(ParticleManagerTest, KeysOfTheWrongTypeFallBackToTheirDefaults) {
    struct Case {
        const char* extra;
        int32_t mode;
        float alphaMiddle, middleTime;
        bool wobble;
    };
    // With lifeTime 3 the middle time defaults to 1.5, and alphaMiddle defaults to the mean of
    // begin and end: 0 and 1 give 0.5. Numbers written as strings count as numbers, but switches
    // need a real boolean: 1 and 'yes' are not true here, although Lua itself would treat them so.
    // Wobble also needs a frequency other than 0.
    const Case cases[] = {
        {"useAdditiveBlending = true", 2, 1, 1.5f, false},
        {"useAdditiveBlending = 1", 0, 1, 1.5f, false},
        {"useAdditiveBlending = 'yes'", 0, 1, 1.5f, false},
        {"alphaBegin = 0, alphaEnd = 1", 0, 0.5f, 1.5f, false},
        {"alphaMiddle = '0.25', alphaMiddlePointInLifetime = 2", 0, 0.25f, 2, false},
        {"alphaMiddle = {}, alphaMiddlePointInLifetime = 'x'", 0, 1, 1.5f, false},
        {"wobbleToggle = true, wobbleFrequency = 0", 0, 1, 1.5f, false},
        {"wobbleToggle = 1, wobbleFrequency = 2", 0, 1, 1.5f, false},
        {"wobbleToggle = true, wobbleFrequency = 2", 0, 1, 1.5f, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a fresh name, as a definition already loaded would hide the next table.
        const std::string name = "fx" + std::to_string(n++);
        define(name, std::string("{sprites = {'a'}, lifeTime = 3, emitter_circle = {}, ") + c.extra + "}");
        spawn(name, 1);
        const particle::Definition& d = definition(name);
        EXPECT_EQ(d.colorMode, c.mode) << c.extra;
        EXPECT_FLOAT_EQ(d.alphaMiddle, c.alphaMiddle) << c.extra;
        EXPECT_FLOAT_EQ(d.alphaMiddleTime, c.middleTime) << c.extra;
        EXPECT_EQ(d.wobble, c.wobble) << c.extra;
    }
}

TEST_F(ParticleManagerTest, ThePerformanceGateRefusesWithoutCreatingTheDefinition) {
    game.performance = 1;
    define("fx", "{sprites = {'a'}, lifeTime = 2, emitter_circle = {}, allowedAtPerformanceScore = 2}");
    spawn("fx", 5);
    EXPECT_EQ(manager->findDefinition("fx"), nullptr);
    // This effect asks nothing of the performance score, which is still 1, so the refusal comes
    // from memory alone: 0 is below 1.9.
    game.memory = 0;
    define("mem", "{sprites = {'a'}, lifeTime = 2, emitter_circle = {}, allowedAtMemoryScore = 1.9}");
    spawn("mem", 5);
    EXPECT_EQ(manager->findDefinition("mem"), nullptr);
    game.performance = 2;
    // Works now because the refused attempt left no definition behind; the scores are checked
    // again on each of these spawns. The memory score is still 0, but this effect sets no demand
    // on it.
    spawn("fx", 5);
    EXPECT_EQ(live("fx").size(), 5u);
}

TEST_F(ParticleManagerTest, OnlyAlwaysLoadRereadsTheTable) {
    define("fx", SIMPLE);
    spawn("fx", 1);
    game.run("particleTable.particles.fx.gravityY = 9");
    spawn("fx", 1);
    EXPECT_EQ(definition("fx").gravityY, 0);
    // The flag is found in the Lua table even though the loaded definition was made without it.
    // The reread brings in gravityY = 9 and keeps the two particles already alive, so the third
    // spawn makes three.
    game.run("particleTable.particles.fx.alwaysLoad = true");
    spawn("fx", 1);
    EXPECT_EQ(definition("fx").gravityY, 9);
    EXPECT_EQ(live("fx").size(), 3u);
}

TEST_F(ParticleManagerTest, TheBatEmitterAimsAtItsScreenFraction) {
    // The target is a fraction of the screen, so the size has to be known before the spawn: 0.5 *
    // 1024 = 512 and 1 * 768 = 768.
    manager->onScreenSizeChanged(1024, 768);
    define("bat", "{sprites = {'a'}, lifeTime = 2, emitter_bat = {targetX = 0.5, targetY = 1}}");
    manager->spawn(WORLD, "bat", 1, false, "", 12, 8, 0, 0, 0);
    EXPECT_EQ(definition("bat").targetX, 512);
    EXPECT_EQ(definition("bat").targetY, 768);
    const particle::Particle& p = live("bat").at(0);
    // The velocity is chosen to arrive exactly at the end of the lifeTime of 2. From a start at
    // (12, 8) that is (250, 380): 12 + 2 * 250 = 512 and 8 + 2 * 380 = 768.
    EXPECT_FLOAT_EQ(p.velocityX * 2 + p.x, 512);
    EXPECT_FLOAT_EQ(p.velocityY * 2 + p.y, 768);
}

TEST_F(ParticleManagerTest, LimitsCutBurstsPerDefinitionAndLayer) {
    struct Case {
        int live, request;
        bool ignore;
        size_t made;
    };
    // A large burst is thinned: 10 more on top of 38 become 5, and 200 on an empty list become
    // 100, while a single particle still comes through. The hard limit is 125, so 124 leave room
    // for one and 125 for none. Ignoring the limit gives the full 10.
    const Case cases[] = {{38, 10, false, 5}, {124, 10, false, 1}, {125, 10, false, 0},
                          {38, 10, true, 10}, {40, 1, false, 1},   {0, 200, false, 100}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "fx" + std::to_string(n++);
        define(name, SIMPLE);
        spawn(name, c.live, WORLD, true);
        // Fills the other layer equally to show that layers are counted apart; with a shared
        // count, the case of 124 could not make its one particle.
        spawn(name, c.live, SCREEN, true);
        spawn(name, c.request, WORLD, c.ignore);
        EXPECT_EQ(live(name).size() - size_t(c.live), c.made) << c.live << " + " << c.request;
    }
    // Scripts move the limits; a level load puts them back and empties the lists.
    game.run("particles.setSoftLimit(5, 1) particles.setHardLimit(6)");
    // A factor of 1 thins nothing, so only the hard limit of 6 stops the request for 10.
    define("moved", SIMPLE);
    spawn("moved", 10);
    EXPECT_EQ(live("moved").size(), 6u);
    manager->reset();
    EXPECT_EQ(manager->countParticles(WORLD), 0u);
    // Repeats the first case of the table, 38 + 5 = 43, which holds only if both default limits
    // are back.
    spawn("moved", 38, WORLD, true);
    spawn("moved", 10);
    EXPECT_EQ(live("moved").size(), 43u);
}

TEST_F(ParticleManagerTest, AlphaFollowsItsMiddlePoint) {
    define("fx", "{sprites = {'a'}, lifeTime = 2, emitter_circle = {}, alphaBegin = 1, alphaMiddle = 1, "
                 "alphaEnd = 0, alphaMiddlePointInLifetime = 1}");
    spawn("fx", 1);
    // Four steps of 0.25 reach the middle point at 1 second, with alpha held at 1. The next 0.5 is
    // halfway from there to the end, giving 0.5, and the last one reaches the lifeTime of 2, which
    // removes the particle. These steps are exact in binary, so no rounding shifts the boundaries.
    for (int i = 0; i < 4; ++i) {
        manager->step(WORLD, 0.25f);
        EXPECT_FLOAT_EQ(live("fx").at(0).alpha, 1);
    }
    manager->step(WORLD, 0.5f);
    EXPECT_FLOAT_EQ(live("fx").at(0).alpha, 0.5f);
    manager->step(WORLD, 0.5f);
    EXPECT_TRUE(live("fx").empty());
}

TEST_F(ParticleManagerTest, LoopingParticlesKeepTheirLooksAndWrapIntoTheView) {
    define("loop",
           "{sprites = {'a', 'b', 'c'}, lifeTime = 1, looping = true, alphaBegin = 0.75, alphaEnd = 0.25, "
           "minScaleBegin = 2, maxScaleBegin = 2, minScaleEnd = 5, maxScaleEnd = 5, "
           "emitter_box = {minVelX = 7, maxVelX = 7}}");
    manager->onViewportChanged(0, 0, 100, 100);
    manager->spawn(WORLD, "loop", 3, false, "", 50, 50, 10, 10, 0);
    std::vector<game::Sprite*> sprites;
    for (const auto& p : live("loop"))
        sprites.push_back(p.sprite);
    // Ten seconds are ten lifetimes, so a particle that did not loop would be long gone. At
    // velocity 7 each moves 70 units from around x = 50, past the right edge of the viewport, and
    // has to come back in. Scale and alpha must stay at their begin values, 2 and 0.75, not drift
    // to 5 and 0.25.
    for (int i = 0; i < 100; ++i)
        manager->step(WORLD, 0.1f);
    const particle::Rect view = manager->getViewRect();
    ASSERT_EQ(live("loop").size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const particle::Particle& p = live("loop")[i];
        EXPECT_EQ(p.sprite, sprites[i]);
        EXPECT_EQ(p.scaleX, 2);
        EXPECT_FLOAT_EQ(p.alpha, 0.75f);
        EXPECT_GE(p.x, view.left);
        EXPECT_LT(p.x, view.right);
    }
}

TEST_F(ParticleManagerTest, GravityIsScaledByTheOwningObject) {
    auto world = physics::createWorld(0, 10, true);
    objects::test::ObjectFactory factory(world.get(), lua::LuaTable(&game.state));
    GameObject& crate = factory.createBox("crate", 0, 0, 1, 1, 1);
    crate.setScale(2, 2);
    // The manager finds the owner by this name when a particle carries it as its id; the empty id
    // below gives the particle no owner.
    game.objects["crate"] = &crate;
    define("fx", "{sprites = {'a'}, lifeTime = 5, gravityY = 10, emitter_box = {}}");
    spawn("fx", 1, WORLD, false, "crate");
    spawn("fx", 1, WORLD, false, "");
    manager->onViewportChanged(-1000, -1000, 2000, 2000);
    for (int i = 0; i < 10; ++i)
        manager->step(WORLD, 0.1f);
    const auto& list = live("fx");
    ASSERT_EQ(list.size(), 2u);
    // Picks the two by their id, so the test does not depend on their order in the list. Both
    // start at rest at the origin, so the crate's scale of 2 shows as an exact factor in speed and
    // distance.
    const auto& owned = list[0].hasId ? list[0] : list[1];
    const auto& free = list[0].hasId ? list[1] : list[0];
    EXPECT_FLOAT_EQ(owned.velocityY, 2 * free.velocityY);
    EXPECT_FLOAT_EQ(owned.y, 2 * free.y);
}

TEST_F(ParticleManagerTest, ScriptsSpawnStepAndClearOneLayer) {
    define("fx", SIMPLE);
    // The last argument of addParticles and addParticlesWithId selects the screen layer: 3 + 4
    // land on SCREEN and 2 on WORLD. No object called hero exists, and its particles are made all
    // the same.
    game.run("particles.add(particles.SCREEN, 'fx', 3, 0, 0, 0, 0, 0, false)"
             "particles.addParticles('fx', 2, 0, 0, 0, 0, 0, false, false)"
             "particles.addParticlesWithId('fx', 4, 0, 0, 0, 0, 0, false, 'hero', true)"
             "particles.update(particles.SCREEN, 0.1)");
    EXPECT_EQ(manager->countParticles(SCREEN), 7u);
    EXPECT_EQ(manager->countParticles(WORLD), 2u);
    // Steps and views that are not finite leave the particles as they were.
    manager->onViewportChanged(std::nanf(""), 0, 1, 1);
    // In Lua 0/0 is NaN and 1/0 is infinity. With 7 live particles the soft limit of 1 is passed,
    // so the infinite factor turns the 3 requested into as many as fit: 118, up to 125.
    game.run("particles.update(particles.SCREEN, 0/0) particles.setSoftLimit(1, 1/0)"
             "particles.add(particles.SCREEN, 'fx', 3, 0, 0, 0, 0, 0, false)");
    for (const auto& p : live("fx", SCREEN))
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.alpha));
    EXPECT_EQ(manager->getViewRect().left, -1);
    // An endless factor is still capped by the hard limit.
    EXPECT_EQ(manager->countParticles(SCREEN), 125u);
    game.run("particles.clear(particles.SCREEN)");
    EXPECT_EQ(manager->countParticles(SCREEN), 0u);
    EXPECT_EQ(manager->countParticles(WORLD), 2u);
    game.run("particles.clear()");
    EXPECT_EQ(manager->countParticles(WORLD), 0u);
    // A string in place of the layer, and a call without its two final booleans, both have to
    // reach C++ as exceptions.
    EXPECT_THROW(game.run("particles.add('x', 'fx', 1, 0, 0, 0, 0, 0, false)"), lua::LuaException);
    EXPECT_THROW(game.run("particles.addParticles('fx', 1, 0, 0, 0, 0, 0)"), lua::LuaException);
}

TEST_F(ParticleManagerTest, AStillViewportKeepsALoopingEffectWithinOnePercent) {
    // Density 1 per 100 square units: 0.01 after the format's factor.
    define("rain", "{sprites = {'a'}, lifeTime = 1, looping = true, density = 1000, emitter_box = {}}");
    manager->onViewportChanged(0, 0, 1000, 1000);
    const particle::Rect v = manager->getViewRect();
    // Measured from the manager's view rectangle rather than the viewport, as the two need not be
    // equal. A view of exactly 1000 by 1000 would want 0.01 * 1000000 = 10000 particles.
    const float area = (v.right - v.left) * (v.bottom - v.top);
    const size_t target = size_t(std::floor(0.01f * area));
    // Only one is requested; for a looping effect with a density the area decides the number, far
    // beyond the usual hard limit.
    manager->spawn(WORLD, "rain", 1, true, "", 500, 500, 0, 0, 0);
    // Zooming out uncovers strips, which are refilled to the density.
    manager->onViewportChanged(-200, -200, 1400, 1400);
    const particle::Rect w = manager->getViewRect();
    const double wanted = std::floor(0.01 * (w.right - w.left) * (w.bottom - w.top));
    EXPECT_NEAR(double(live("rain").size()), wanted, wanted * 0.01 + 4);
    const size_t before = live("rain").size();
    // An unchanged viewport uncovers nothing, so the count must match exactly; otherwise repeated
    // calls would slowly add or lose particles.
    manager->onViewportChanged(-200, -200, 1400, 1400);
    EXPECT_EQ(live("rain").size(), before);
    // Zooming back in drops the particles outside.
    manager->onViewportChanged(0, 0, 1000, 1000);
    EXPECT_LE(live("rain").size(), target + target / 100 + 1);
    for (const auto& p : live("rain"))
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(ParticleManagerTest, BadDefinitionsMakeNoParticleAndNothingNotFinite) {
    struct Case {
        const char* table;
        const char* error; // empty: no error, no particle unless `makes`
        bool makes;
    };
    // A missing or mistyped table throws, while a bad lifeTime or an unusable sprite just makes
    // nothing. With no emitter at all, the error names emitter_bat. Bad numbers inside an emitter
    // do not prevent particles, but a target of 1e30 over a lifeTime of 1e-38 needs a speed beyond
    // the range of float, so none is made.
    const Case cases[] = {
        {"nil", "Tried to get a Lua table from index 'fx', but type was NIL", false},
        {"{lifeTime = 1, emitter_circle = {}}",
         "Tried to get a Lua table from index 'sprites', but type was NIL", false},
        {"{sprites = 'a', lifeTime = 1, emitter_circle = {}}",
         "Tried to get a Lua table from index 'sprites', but type was STRING", false},
        {"{sprites = {'a'}, lifeTime = 1}",
         "Tried to get a Lua table from index 'emitter_bat', but type was NIL", false},
        {"{sprites = {'a'}, lifeTime = 0, emitter_circle = {}}", "", false},
        {"{sprites = {'a'}, lifeTime = -3, emitter_circle = {}}", "", false},
        {"{sprites = {'a'}, lifeTime = 'long', emitter_circle = {}}", "", false},
        {"{sprites = {}, lifeTime = 1, emitter_circle = {}}", "", false},
        {"{sprites = {'missing'}, lifeTime = 1, emitter_circle = {}}", "", false},
        {"{sprites = {'a'}, lifeTime = 1, emitter_circle = {minVel = 0/0, maxVel = 1/0, minAngleEmitter = "
         "0/0}}",
         "", true},
        {"{sprites = {'a'}, lifeTime = 1e-38, alphaMiddlePointInLifetime = 1e-38, emitter_bat = {targetX = "
         "1e30}}",
         "", false},
        {"{sprites = {'a'}, lifeTime = 1, alphaMiddlePointInLifetime = 1, alphaEnd = 0, "
         "particle_target = {targetX = 0/0, killEarlyPercent = 1/0}, emitter_box = {minVelX = -1/0}}",
         "", true},
    };
    for (const Case& c : cases) {
        game.run("particleTable.particles.fx = nil particleTable.particles.fx = " + std::string(c.table));
        // A new manager drops the definition and particles of the previous case; the old one would
        // keep its loaded fx and never look at the new table.
        manager = std::make_unique<Manager>(&game.state, &game, resources.ptr(), context.ptr());
        try {
            manager->spawn(WORLD, "fx", 20, false, "", 0, 0, 30, 30, 0);
            // Reached only when spawn did not throw, so a case that expects an error fails here
            // instead of passing silently.
            EXPECT_STREQ(c.error, "") << c.table;
        } catch (const lua::LuaException& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.table;
            EXPECT_EQ(manager->findDefinition("fx"), nullptr) << c.table;
        }
        EXPECT_EQ(manager->countParticles(WORLD) > 0, c.makes) << c.table;
        for (int i = 0; i < 10; ++i)
            manager->step(WORLD, 0.1f);
        for (const auto& [name, d] : manager->getDefinitions())
            for (const auto& p : d.particles[WORLD])
                for (float v : {p.x, p.y, p.velocityX, p.velocityY, p.alpha, p.scaleX})
                    EXPECT_TRUE(std::isfinite(v)) << c.table;
    }
    // NaN positions and angles from scripts make nothing either.
    game.run("particleTable.particles.fx = " + std::string(SIMPLE));
    manager->spawn(WORLD, "fx", 5, false, "", std::nanf(""), 0, 0, 0, 0);
    manager->spawn(WORLD, "fx", 5, false, "", 0, 0, 0, 0, INFINITY);
    // Relies on the ten steps of 0.1 above having ended the last case's particles, whose lifeTime
    // is 1; any left over would be counted too.
    EXPECT_EQ(manager->countParticles(WORLD), 0u);
}

TEST_F(ParticleManagerTest, AnEmptySpriteListWarnsOncePerDefinition) {
    // Has to be alive before the first spawn, since it hears only what is logged during its
    // lifetime.
    particle::test::LogCapture log;
    define("fx", "{sprites = {}, lifeTime = 1, emitter_circle = {}}");
    spawn("fx", 3);
    spawn("fx", 3);
    int warnings = 0;
    // Adds 1 for each message that contains the text, so unrelated log lines do not disturb the
    // count.
    for (const auto& [tag, message] : log.records)
        warnings += message.find("fx has no sprites") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(ParticleManagerTest, AnAnimatedParticleWithoutItsNextFrameIsNotDrawnAndLivesOn) {
    define("anim", "{sprites = {'a', 'gone'}, lifeTime = 2, animation = 'lifeTime', emitter_box = {}}");
    manager->onViewportChanged(-100, -100, 200, 200);
    spawn("anim", 1);
    EXPECT_EQ(live("anim").at(0).sprite, resources->getSprite("a"));
    // Two frames share the lifeTime of 2, one second each, so at 1.2 the second is due. The sheet
    // has no sprite called gone, which leaves the pointer null without ending the particle.
    manager->step(WORLD, 1.2f);
    ASSERT_EQ(live("anim").size(), 1u);
    EXPECT_EQ(live("anim")[0].sprite, nullptr);
    const float t[2] = {0, 0}, s[2] = {1, 1};
    manager->draw(context.ptr(), WORLD, t, s, 0);
    // Brings the age to 2.1, past the lifeTime, so the particle ends by age as usual despite its
    // missing frame.
    manager->step(WORLD, 0.9f);
    EXPECT_TRUE(live("anim").empty());
}

} // namespace
