// 500 blocks dropped in columns onto a ground and settling for four seconds of physics: through
// GameLua's contact filter and routing, with collision damage reported to a Lua blockCollision, against
// the same bodies in a world of its own with an empty b2ContactListener and the default filter.

#include "BenchGameLua.h"

#include "gamelua/Contacts.h"
#include "objects/GameObject.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int COLUMNS = 25;
constexpr int ROWS = 20;
constexpr int STEPS = 120;
constexpr float STEP = 1 / 30.f;

// Columns two units apart, blocks 1.2 apart in each: every block falls a little onto the one below.
b2Vec2 blockPosition(int i) {
    // y grows downwards. Block 30 is in column 5 of row 1, at x = 10 - 25 = -15, y = 8 - 1.2 =
    // 6.8. The bottom row ends at 8.5 and the ground starts at 9.5, so that row falls too.
    return b2Vec2(float(i % COLUMNS) * 2 - COLUMNS, 8 - float(i / COLUMNS) * 1.2f);
}

struct Scene : BenchGameLua {
    Scene() {
        // The script makes the tables first, because the members below are then bound to them.
        // hits is a global that blockCollision counts up.
        run("gamelua.objects.world = {} gamelua.objects.joints = {} gamelua.deadBlocks = {} hits = 0 "
            "gamelua.blockTable = {damageFactors = {}} "
            "function gamelua.blockCollision(a, b, impact, damage) hits = hits + 1 end");
        game->worldTable = game->objectsTable.getTable("world");
        game->deadBlocks = game->getTable("deadBlocks");
        game->blockTable = game->getTable("blockTable");
    }

    // Names must be unique, since the object is stored under its name and would replace an earlier
    // one. The returned reference stays valid until clear, as the map holds the object by pointer.
    GameObject& add(const std::string& name, int type, b2Vec2 at, float width, float height, float density) {
        auto object = std::make_unique<GameObject>(game->world.get());
        object->name = name;
        object->colliderType = type;
        object->shapeType = GameObject::SHAPE_BOX;
        object->setSize(width, height);
        object->density = density;
        object->friction = 0.5f;
        object->x = at.x, object->y = at.y;
        object->collides = true;
        // Comes after the shape, size, density and position are set, so that the body can be built
        // from them.
        object->createBody();
        object->toLuaTable(game->worldTable, true);
        object->luaTable.set("strength", 1e9);
        object->luaTable.set("defence", 0.5);
        GameObject& made = *object;
        game->objects[name] = std::move(object);
        return made;
    }

    void build() {
        // A ground 200 wide reaches far beyond the columns, which span x = -25 to 23.
        add("ground", 2, b2Vec2(0, 10), 200, 1, 0);
        for (int i = 0; i < COLUMNS * ROWS; ++i)
            add("block" + std::to_string(i), 0, blockPosition(i), 1, 1, 1);
    }
    void clear() {
        // Bodies belong to the world and are destroyed through it while the objects still hold
        // their pointers.
        for (auto& [name, object] : game->objects)
            game->world->DestroyBody(object->body);
        game->objects.clear();
    }
};

// Every iteration starts from freshly built blocks; with building and clearing paused out, the
// time covers the 120 steps alone.
void BM_GameLuaContactsWithLuaDamage(benchmark::State& bench) {
    Scene scene;
    for (auto _ : bench) {
        bench.PauseTiming();
        scene.build();
        bench.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            scene.game->contacts->stepWorld(STEP);
        bench.PauseTiming();
        scene.clear();
        bench.ResumeTiming();
    }
    // Script calls per settling run.
    bench.counters["blockCollisions"] =
        double(scene.state->getGlobals()->get<int>("hits")) / double(bench.iterations());
    bench.SetItemsProcessed(bench.iterations() * STEPS);
}
BENCHMARK(BM_GameLuaContactsWithLuaDamage)->Unit(benchmark::kMillisecond);

void BM_B2WorldEmptyListener(benchmark::State& bench) {
    b2World world(b2Vec2(0, 20));
    b2ContactListener listener;
    world.SetContactListener(&listener);
    std::vector<b2Body*> bodies;
    const auto add = [&](b2Vec2 at, float width, float height, float density) {
        b2BodyDef def;
        // Zero density marks the ground, the one body that must not move.
        def.type = density == 0 ? b2_staticBody : b2_dynamicBody;
        def.position = at;
        def.angularDamping = 1;
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape box;
        // SetAsBox takes half sizes, so a block of 1 passes 0.5.
        box.SetAsBox(width / 2, height / 2);
        // The game's polygon skin.
        box.m_radius = 0.1f;
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = density, fixture.friction = 0.5f;
        // The fixture keeps its own copy of the shape, so the local box may go out of scope.
        body->CreateFixture(&fixture);
        bodies.push_back(body);
    };
    for (auto _ : bench) {
        bench.PauseTiming();
        add(b2Vec2(0, 10), 200, 1, 0);
        for (int i = 0; i < COLUMNS * ROWS; ++i)
            add(blockPosition(i), 1, 1, 1);
        bench.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            world.Step(STEP, 10, 10);
        bench.PauseTiming();
        for (b2Body* body : bodies)
            world.DestroyBody(body);
        // Drops the dead pointers, or the next pass would destroy them again.
        bodies.clear();
        bench.ResumeTiming();
    }
    bench.SetItemsProcessed(bench.iterations() * STEPS);
}
BENCHMARK(BM_B2WorldEmptyListener)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
