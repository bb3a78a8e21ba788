// A pile of boxes falling onto a ground, 90 frames of 1/30 s from the same start: GameLua's frame update
// (one physics step with the scripts' hooks around it, the drawn poses, the motion report) against the
// bare b2World::Step of the same world.

#include "BenchGameLua.h"

#include "objects/GameObject.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <string>

namespace {

constexpr int FRAMES = 90;
constexpr float FRAME = 1.0f / 30;

// The scripts' hooks do nothing, so what is measured is the native side and the calls themselves.
struct Pile : BenchGameLua {
    explicit Pile(int boxes) {
        run("gamelua.objects.world = {} gamelua.deadBlocks = {}\n"
            "function gamelua.updatePhysicsStep(dt) end\n"
            "function gamelua.applyForcesAtPhysicsStep() end\n"
            "function gamelua.clearLuaForceFunctions() end\n"
            "function gamelua.removeBlocks() end\n"
            "function gamelua.updateObjectProperties(name, x, y, vx, vy, a, sleeping, out) end\n"
            "function gamelua.update(dt, dt2) end\n"
            "function gamelua.calculatePlaytime() end\n");
        game->physicsEnabled = true;
        game->levelLimits = {-1000, 1000, -1000};
        add("ground", 0, 20, 80, 1, 0);
        // Twenty columns, slightly apart, so the pile topples as it lands.
        for (int i = 0; i < boxes; ++i)
            add("box" + std::to_string(i), float(i % 20) * 1.3f - 13, 18 - float(i / 20) * 1.2f, 1, 1, 1);
    }

    void add(const std::string& name, float x, float y, float w, float h, float density) {
        auto object = std::make_unique<GameObject>(game->world.get());
        object->name = name;
        object->colliderType = density == 0 ? 2 : 3;
        object->shapeType = GameObject::SHAPE_BOX;
        object->setSize(w, h);
        object->density = density;
        object->friction = 0.5f;
        object->collides = true;
        object->x = x, object->y = y;
        object->physicsStates[0] = object->physicsStates[1] = {x, y, 0};
        object->createBody();
        object->luaTable = lua::LuaTable(state.get());
        object->luaTable.set("name", name);
        game->objectsTable.getTable("world").set(name, object->luaTable);
        game->objects[name] = std::move(object);
    }
};

void BM_GameLuaUpdate(benchmark::State& bench) {
    for (auto _ : bench) {
        bench.PauseTiming();
        auto pile = std::make_unique<Pile>(int(bench.range(0)));
        bench.ResumeTiming();
        for (int frame = 0; frame < FRAMES; ++frame)
            pile->game->update(FRAME);
        benchmark::DoNotOptimize(pile->game->objects.begin()->second->y);
        bench.PauseTiming();
        pile.reset();
        bench.ResumeTiming();
    }
    bench.SetItemsProcessed(bench.iterations() * FRAMES);
}
BENCHMARK(BM_GameLuaUpdate)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_B2WorldStep(benchmark::State& bench) {
    for (auto _ : bench) {
        bench.PauseTiming();
        auto pile = std::make_unique<Pile>(int(bench.range(0)));
        b2World& world = *pile->game->world;
        bench.ResumeTiming();
        for (int frame = 0; frame < FRAMES; ++frame)
            world.Step(FRAME, pile->game->velocityIterations, pile->game->positionIterations);
        benchmark::DoNotOptimize(world.GetBodyList()->GetPosition());
        bench.PauseTiming();
        pile.reset();
        bench.ResumeTiming();
    }
    bench.SetItemsProcessed(bench.iterations() * FRAMES);
}
BENCHMARK(BM_B2WorldStep)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
