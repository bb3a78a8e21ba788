// 10,000 boxes made and removed: through the scripts' createBox and removeObject (script tables,
// registry, checks) against the same bodies and fixtures made and destroyed with b2World calls.

#include "BenchGameLua.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <string>
#include <vector>

namespace {

constexpr int BOXES = 10000;

// The scripts hold objects.world, objects.dynamic and the box names.
struct World : BenchGameLua {
    World() {
        run("gamelua.objects.world = {} gamelua.objects.dynamic = {} gamelua.objects.joints = {}"
            "names = {} for i = 1, " +
            std::to_string(BOXES) + " do names[i] = 'box' .. i end");
    }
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
