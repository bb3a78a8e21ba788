// 10,000 boxes made and removed: through the scripts' createBox and removeObject (script tables,
// registry, checks) against the same bodies and fixtures made and destroyed with b2World calls.

#include "data/DataFixture.h"
#include "game/LuaResources.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "io/Roots.h"
#include "lua/LuaState.h"
#include "render/CompositeContext.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int BOXES = 10000;

// A GameLua over fresh roots whose scripts hold objects.world, objects.dynamic and the box names.
struct World {
    World() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
        dir = std::string(mkdtemp(pattern.data())) + "/";
        std::filesystem::create_directories(dir + "bundle");
        std::filesystem::create_directories(dir + "appdata");
        io::setAppDataRoot(dir + "appdata/");
        io::setCacheRoot(dir + "cache/");
        data = std::make_unique<common_test::DataRoots>(dir + "bundle/");
        state = std::make_unique<lua::LuaState>();
        resources = new game::LuaResources(state.get(), context.ptr());
        config.scriptPath = config.commonScriptPath = "scripts";
        game = std::make_unique<gamelua::GameLua>(&data->app, resources, state.get(), context.ptr(), config);
        state->getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(*game));
        run("gamelua.objects.world = {} gamelua.objects.dynamic = {} gamelua.objects.joints = {}"
            "names = {} for i = 1, " +
            std::to_string(BOXES) + " do names[i] = 'box' .. i end");
    }
    ~World() {
        game.reset();
        resources = nullptr;
        state.reset();
        data.reset();
        std::filesystem::remove_all(dir);
    }
    void run(const std::string& text) { state->doBuffer(text.data(), text.size(), "bench", nullptr); }

    std::string dir;
    std::unique_ptr<common_test::DataRoots> data;
    lang::Ptr<render::test::CompositeContext> context{new render::test::CompositeContext};
    std::unique_ptr<lua::LuaState> state;
    lang::Ptr<game::LuaResources> resources;
    gamelua::GameLuaConfig config;
    std::unique_ptr<gamelua::GameLua> game;
};

World& world() {
    static World* shared = new World;
    return *shared;
}

// Boxes on a grid, two units apart, as both sides place them.
float gridX(int i) {
    return float(i % 100) * 2;
}
float gridY(int i) {
    return float(i / 100) * 2;
}

// A step of no time: the broad phase takes in the new proxies, as the frame's next step would, so
// that neither side pays for Box2D's linear search of its move buffer on every destroyed body.
void settle(b2World& physics) {
    physics.Step(0, 1, 1);
}

void BM_ScriptCreateBoxRemoveObject(benchmark::State& bench) {
    World& w = world();
    const std::string create = "for i = 1, " + std::to_string(BOXES) +
                               " do local k = i - 1 gamelua.createBox(names[i], '', (k % 100) * 2, "
                               "math.floor(k / 100) * 2, 1, 1, 1, 0.5, 0.1, true, false, 0) end";
    const std::string remove =
        "for i = 1, " + std::to_string(BOXES) + " do gamelua.removeObject(names[i]) end";
    for (auto _ : bench) {
        w.run(create);
        settle(*w.game->world);
        w.run(remove);
        settle(*w.game->world);
        benchmark::DoNotOptimize(w.game->world->GetBodyCount());
    }
    bench.SetItemsProcessed(bench.iterations() * BOXES);
}
BENCHMARK(BM_ScriptCreateBoxRemoveObject)->Unit(benchmark::kMillisecond);

void BM_B2WorldCreateDestroyBody(benchmark::State& bench) {
    World& w = world();
    b2World& physics = *w.game->world;
    std::vector<b2Body*> bodies(BOXES);
    for (auto _ : bench) {
        for (int i = 0; i < BOXES; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(gridX(i), gridY(i));
            def.angularDamping = 1;
            b2Body* body = physics.CreateBody(&def);
            b2PolygonShape box;
            box.SetAsBox(0.5f, 0.5f);
            box.m_radius = 0.1f;
            b2FixtureDef fixture;
            fixture.shape = &box;
            fixture.density = 1, fixture.friction = 0.5f, fixture.restitution = 0.1f;
            body->CreateFixture(&fixture);
            bodies[size_t(i)] = body;
        }
        settle(physics);
        for (b2Body* body : bodies)
            physics.DestroyBody(body);
        settle(physics);
        benchmark::DoNotOptimize(physics.GetBodyCount());
    }
    bench.SetItemsProcessed(bench.iterations() * BOXES);
}
BENCHMARK(BM_B2WorldCreateDestroyBody)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
