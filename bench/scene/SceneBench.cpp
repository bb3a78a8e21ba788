#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "lang/event/EventProcessor.h"
#include "math/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// Scene trees of n entities in which entity i hangs from entity (i - 1) / 10, each moved a little
// from its parent.
namespace {

using game::Entity;
using lang::Ptr;

void pump() {
    lang::event::EventProcessor::getDefault()->update(0);
}

struct Tree {
    explicit Tree(int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            entities.emplace_back(new Entity("e"));
            entities.back()->setTransform(math::Transform::flat(1, 0, 0, 1, float(i % 7), 1));
            if (i > 0) entities[size_t(i - 1) / 10]->addChild(entities.back().get());
        }
        pump();
    }
    Entity* top() const { return entities.front().get(); }
    std::vector<Ptr<Entity>> entities;
};

// An active root with nothing below it, cleared at the end.
struct ActiveRoot {
    ActiveRoot() : root(new Entity("root")) { game::Host::setRootEntity(root.get()); }
    ~ActiveRoot() {
        pump();
        game::Host::setRootEntity(nullptr);
    }
    Ptr<Entity> root;
};

// Linking the subtree under the active root: each entity enters the hierarchy order.
void BM_AddSubtree_SceneTree(benchmark::State& state) {
    ActiveRoot active;
    Tree tree(state.range(0));
    for (auto _ : state) {
        active.root->addChild(tree.top());
        pump();
        state.PauseTiming();
        tree.top()->removeFromParent();
        pump();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddSubtree_SceneTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same, linked in front of a sibling subtree of the same size: every insert then moves and
// renumbers the entities after it.
void BM_AddSubtreeInFront_SceneTree(benchmark::State& state) {
    ActiveRoot active;
    Tree tree(state.range(0)), after(state.range(0));
    active.root->addChild(after.top());
    pump();
    for (auto _ : state) {
        active.root->addChild(tree.top(), after.top());
        pump();
        state.PauseTiming();
        tree.top()->removeFromParent();
        pump();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddSubtreeInFront_SceneTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The floor: the same entities appended to a vector in pre-order.
void BM_AddSubtree_VectorFloor(benchmark::State& state) {
    Tree tree(state.range(0));
    std::vector<Entity*> order;
    for (auto _ : state) {
        order.clear();
        tree.top()->visitSubtree([&](Entity* e) { order.push_back(e); });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddSubtree_VectorFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One frame: the root moves, the processor is pumped and every world transform is read.
void BM_Frame_SceneTree(benchmark::State& state) {
    ActiveRoot active;
    Tree tree(state.range(0));
    active.root->addChild(tree.top());
    pump();
    const std::vector<Entity*>& order = game::Host::getHierarchy().getEntities();
    float x = 0;
    for (auto _ : state) {
        active.root->setTransform(math::Transform::flat(1, 0, 0, 1, x += 1, 0));
        pump();
        float sum = 0;
        for (Entity* e : order)
            sum += e->getWorldTransform().matrix.m[0][3];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Frame_SceneTree)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The floor: the same transforms composed in a flat loop in pre-order, each after its parent.
void BM_Frame_FlatFloor(benchmark::State& state) {
    Tree tree(state.range(0));
    std::vector<math::Transform> local, world;
    std::vector<int64_t> parent;
    std::vector<Entity*> order;
    tree.top()->visitSubtree([&](Entity* e) { order.push_back(e); });
    for (Entity* e : order) {
        local.push_back(e->getTransform());
        auto at = std::find(order.begin(), order.end(), e->getParent());
        parent.push_back(at == order.end() ? -1 : at - order.begin());
    }
    world.resize(local.size());
    float x = 0;
    for (auto _ : state) {
        const math::Transform rootTransform = math::Transform::flat(1, 0, 0, 1, x += 1, 0);
        float sum = 0;
        for (size_t i = 0; i < local.size(); ++i) {
            world[i] = math::mul(parent[i] < 0 ? rootTransform : world[size_t(parent[i])], local[i]);
            sum += world[i].matrix.m[0][3];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Frame_FlatFloor)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
