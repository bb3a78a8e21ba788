/*
 * Runs the input in a new Lua state, then gives that state to a particle manager and drives it
 * with fixed spawns, steps and viewports, so the script is the only thing that varies. The chunk
 * runs before the manager exists, because the definitions come from the globals it leaves behind.
 * The drawing context and sprite sheet are built once and shared by every input, while the state,
 * the Game stub and the manager last for one.
 */
#include "FuzzSupport.h"
#include "LimitedLuaState.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "kestra/gr/RecordingContext.h"
#include "lang/Exception.h"
#include "lua/LuaException.h"
#include "particles/GameLuaInterface.h"
#include "particles/Manager.h"

#include <cmath>
#include <memory>

// Particle definitions: the input is a script chunk that builds particleTable. The effects "a" and "b"
// are spawned in both layers, stepped, refilled by a viewport change and drawn on a recording context;
// every input loads or fails with a Lua error, and no particle becomes infinite or NaN.
namespace {

// The least the manager needs from its host: object lookups find nothing, callbacks do nothing and
// both scores are constant, so a given input behaves the same on each run.
class Game : public GameLuaInterface {
public:
    explicit Game(lua::LuaState* state) : state(state) {}
    lua::LuaState* getLuaState() override { return state; }
    GameObject* getObject(const std::string&) override { return nullptr; }
    void removeObject(const std::string&) override {}
    void callObjectFunction(const char*, const std::string&) override {}
    int getPerformanceScore() const override { return 1; }
    int getMemoryScore() const override { return 1; }

private:
    // Not owned. The caller declares the Lua state before the Game and the manager, so it is
    // destroyed after both.
    lua::LuaState* state;
};

void checkFinite(const particle::Manager& manager) {
    for (const auto& [name, d] : manager.getDefinitions())
        for (const auto& list : d.particles)
            for (const auto& p : list)
                for (float v : {p.x, p.y, p.velocityX, p.velocityY, p.angle, p.alpha, p.scaleX})
                    fuzz::check(std::isfinite(v), "particle values are finite");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared before the resources that are built on it, so it exists when their initialiser
    // runs.
    static lang::Ptr<gr::test::RecordingContext> context = new gr::test::RecordingContext;
    static lang::Ptr<game::Resources> resources = [] {
        lang::Ptr<game::Resources> r = new game::Resources(context.ptr());
        lang::Ptr<game::SpriteSheet> sheet =
            new game::SpriteSheet(new gr::test::RecordingImage(context.ptr()));
        // The seeds name these two sprites. Any other name, such as 'missing' in the bat seed,
        // exercises the lookup of a sprite the sheet lacks.
        sheet->createSprite("s", 0, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        sheet->createSprite("t", 0, 0, 8, 8, game::Sprite::UPRIGHT, 0.f, 0.f);
        r->addSpriteSheet("sheet", sheet.ptr());
        return r;
    }();
    fuzz::LimitedLuaState lua;
    try {
        lua.run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const lua::LuaException&) {
        // A chunk that fails may have left its table half built, so nothing is spawned from it.
        return 0;
    }
    Game game(&lua.state());
    particle::Manager manager(&lua.state(), &game, resources.ptr(), context.ptr());
    manager.onViewportChanged(0, 0, 200, 200);
    const float translation[2] = {0, 0}, scale[2] = {1, 1};
    // The second "a" spawns into an effect that has already been stepped and drawn, which the
    // first pass cannot cover.
    for (const char* name : {"a", "b", "a"}) {
        try {
            for (uint32_t layer : {particle::SCREEN, particle::WORLD}) {
                manager.spawn(layer, name, 30, false, "", 100, 100, 20, 10, 0.5f);
                manager.spawn(layer, name, 3, true, "id", 100, 100, 0, 0, 0);
            }
        } catch (const lua::LuaException&) {
            // Skips stepping and drawing for this name only; the remaining names still get their
            // turn.
            continue;
        }
        // Five steps of 0.25 add up to 1.25, which is past the lifeTime of 1 in the box seed but
        // short of the 2 in the circle seed, so both expired and living particles occur.
        for (int i = 0; i < 5; ++i)
            manager.step(particle::WORLD, 0.25f);
        // Only the first pass to get here changes the viewport; later passes hand over the same
        // four values again.
        manager.onViewportChanged(-50, -20, 150, 260);
        manager.step(particle::SCREEN, 1);
        // Checked after both layers have moved and before drawing, so a bad value is reported here
        // rather than from inside the draw call.
        checkFinite(manager);
        manager.draw(context.ptr(), particle::WORLD, translation, scale, 0);
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("circle", "particleTable = {particles = {a = {sprites = {'s', 't'}, lifeTime = 2, "
                        "emitter_circle = {minVel = 1, maxVel = 5}}}}");
    seeds.add("box",
              "particleTable = {particles = {a = {sprites = {'s'}, lifeTime = 1, gravityY = 10, "
              "acceleration = -0.5, emitter_box = {minVelX = -1, maxVelX = 1, minVelY = 2, maxVelY = 3}}}}");
    seeds.add("looping", "particleTable = {particles = {b = {sprites = {'t'}, lifeTime = 4, looping = true, "
                         "density = 100, wobbleToggle = true, wobbleFrequency = 0.5, wobbleDuration = 0.2, "
                         "wobbleFrequencyVariance = 0.1, emitter_box = {}}}}");
    seeds.add("bat",
              "particleTable = {particles = {a = {sprites = {'s', 'missing'}, lifeTime = 3, "
              "animation = 'lifeTime', animationLength = 1, particle_target = {targetX = 5, targetY = 6, "
              "killEarlyPercent = 0.5}, emitter_bat = {targetX = 0.5, targetY = 1}}}}");
    seeds.add("missing", "particleTable = {particles = {a = {lifeTime = 1}}}");
    // The last three words are Lua expressions for NaN and the two infinities, the values that
    // checkFinite looks for.
    for (const char* word : {"particleTable",
                             "particles",
                             "sprites",
                             "lifeTime",
                             "emitter_box",
                             "emitter_circle",
                             "emitter_bat",
                             "particle_target",
                             "reference",
                             "looping",
                             "density",
                             "alphaMiddle",
                             "alphaMiddlePointInLifetime",
                             "wobbleToggle",
                             "wobbleFrequency",
                             "animation",
                             "animationLength",
                             "alwaysLoad",
                             "0/0",
                             "1/0",
                             "-1/0"})
        seeds.word(word);
}
