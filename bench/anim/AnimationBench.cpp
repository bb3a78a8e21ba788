/*
 * Measures keyframed animation at two levels, single curve look-ups and whole frames over many
 * entities, each paired with a hand-written loop over the same keyframes. The loops read values
 * and tangents out of the engine's own curves through flatValue but search a separate array of
 * positions, which must match the curve's keyframes in number and order. Curves, sample times and
 * scenes are built before the timed loops begin.
 */
#include "game/legacy/Entity.h"
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/EntityTarget.h"
#include "game/legacy/animation/Timeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Timeline look-ups and animation frames, each against a flat loop doing the same arithmetic: a binary
// search over the positions with the same Hermite interpolation, and values written straight into the
// transforms.
namespace {

using game::animation::TimelineCurve;
using Curve = TimelineCurve<float>;
using Curve2 = TimelineCurve<math::float2>;

constexpr int SAMPLES = 1024;

// Keyframes sit at 0, 1, 2 and so on, so the last is at keyframes - 1. Number 4 gets the value 148
// % 11 = 5 and the tangent 1 - 1 = 0.
lang::Ptr<Curve> makeCurve(int keyframes) {
    lang::Ptr<Curve> curve(new Curve);
    for (int i = 0; i < keyframes; ++i)
        curve->addKeyframe({float(i), float((i * 37) % 11), float(i % 3) - 1.0f});
    curve->setAfter(Curve::REPEAT);
    return curve;
}

// x runs from 0, which gives p0, to 1, which gives p1; halfway the result is 0.5 * (p0 + p1) +
// 0.125 * (m0 - m1). Tangents are not scaled by the segment's length.
template <class T> T hermite(const T& p0, const T& m0, const T& p1, const T& m1, float x) {
    const float x2 = x * x, x3 = x2 * x;
    return p0 * (2 * x3 - 3 * x2 + 1) + m0 * (x3 - 2 * x2 + x) + p1 * (-2 * x3 + 3 * x2) + m1 * (x3 - x2);
}

// The floor: the keyframe by binary search, the same segment fraction and interpolation.
template <class C> auto flatValue(const C& curve, const std::vector<float>& positions, float time) {
    const auto& keys = curve.keyframes;
    const float first = positions.front(), last = positions.back();
    float f = time;
    if (f > last) f = C::repeat(f, first, last);
    // Holding early times at the first keyframe keeps the index below from going under 0.
    if (f < first) f = first;
    // The last position at or before f: 2.25 over 0, 1, 2, 3 gives i = 2, j = 3 and x = 0.25. On
    // the last keyframe j equals i, so the span is 0 and x stays 0 without a division.
    const size_t i = size_t(std::upper_bound(positions.begin(), positions.end(), f) - positions.begin()) - 1;
    const size_t j = i + 1 < keys.size() ? i + 1 : i;
    const float span = positions[j] - positions[i];
    const float x = span > 0.0001f ? (f - positions[i]) / span : 0.0f;
    return hermite(keys[i].value, keys[i].tangent, keys[j].value, keys[j].tangent, x);
}

// Rising times from 0 to just under 1.25 * end, so that the later ones wrap: for end = 8 they
// reach 9.99 while the last keyframe is at 7.
std::vector<float> sampleTimes(float end) {
    std::vector<float> times;
    for (int i = 0; i < SAMPLES; ++i)
        times.push_back(end * 1.25f * float(i) / SAMPLES);
    return times;
}

void BM_TimelineValue(benchmark::State& state) {
    auto curve = makeCurve(int(state.range(0)));
    const auto times = sampleTimes(float(state.range(0)));
    for (auto _ : state)
        for (float t : times)
            benchmark::DoNotOptimize(curve->getValue(t));
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(BM_TimelineValue)->Arg(8)->Arg(64)->Arg(512);

void BM_TimelineValueFloor(benchmark::State& state) {
    auto curve = makeCurve(int(state.range(0)));
    std::vector<float> positions;
    for (const auto& k : curve->keyframes)
        positions.push_back(k.position);
    const auto times = sampleTimes(float(state.range(0)));
    for (auto _ : state)
        for (float t : times)
            benchmark::DoNotOptimize(flatValue(*curve, positions, t));
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(BM_TimelineValueFloor)->Arg(8)->Arg(64)->Arg(512);

constexpr int ENTITIES = 200;
constexpr int KEYFRAMES = 8;
constexpr float FRAME = 1.0f / 60;

// Keyframes 0.5 apart, from 0 to 3.5. The seed shifts where value starts, so neighbouring entities
// get different curves: seed 2 has value(3) and tangent value(7) at its second keyframe.
template <class C, class V> lang::Ptr<C> track(const std::string& usage, int seed, V (*value)(int)) {
    lang::Ptr<C> curve(new C);
    curve->usage = usage;
    curve->setAfter(C::REPEAT);
    for (int i = 0; i < KEYFRAMES; ++i)
        curve->addKeyframe({float(i) * 0.5f, value(seed + i), value(seed * 3 + i)});
    return curve;
}
float scalar(int i) {
    return float(i % 5) * 0.25f + 0.5f;
}
math::float2 pair(int i) {
    return {float(i % 7) + 0.5f, float(i % 3) + 0.5f};
}

// The downcast is unchecked, so this handler may serve only float curves, as the depth tracks are.
void applyDepth(int, game::Entity* entity, game::animation::StateBase* state) {
    math::Transform t = entity->getTransform();
    t.matrix.m[2][3] = static_cast<Curve::StateType*>(state)->value;
    entity->setTransform(t);
}

// 200 entities, each with translation, rotation, scale and depth curves in one running action.
struct Scene {
    Scene() {
        game::animation::EntityTarget::addDefaultApplyHandlers(handlers);
        handlers.push_back({"depth", game::animation::ApplyDelegate(&applyDepth)});
        lang::Ptr<game::animation::Clip> clip(new game::animation::Clip("c"));
        for (int e = 0; e < ENTITIES; ++e) {
            std::string name(1, 'e');
            name.append(std::to_string(e));
            entities.emplace_back(new game::Entity(name));
            translations.push_back(track<Curve2>("translation", e, &pair));
            rotations.push_back(track<Curve>("rotation", e + 1, &scalar));
            scales.push_back(track<Curve2>("scale", e + 2, &pair));
            depths.push_back(track<Curve>("depth", e + 3, &scalar));
            // The casts give the braced list one element type, which the loop needs to deduce it.
            for (auto* timeline : {static_cast<game::animation::TimelineBase*>(translations.back().get()),
                                   static_cast<game::animation::TimelineBase*>(rotations.back().get()),
                                   static_cast<game::animation::TimelineBase*>(scales.back().get()),
                                   static_cast<game::animation::TimelineBase*>(depths.back().get())})
                clip->addTimeline(name, timeline);
            animation.addTarget(new game::animation::EntityTarget(entities.back().get(), &handlers));
        }
        // The same spacing as in track, so one array serves all the curves in flatValue.
        for (int i = 0; i < KEYFRAMES; ++i)
            positions.push_back(float(i) * 0.5f);
        animation.addAction("loop", clip.get());
        animation.start("loop", game::animation::START_FREE);
    }

    // Targets are given raw pointers to handlers and to the entities, so both are declared before
    // animation and outlive it.
    std::vector<game::animation::ApplyHandler> handlers;
    std::vector<lang::Ptr<game::Entity>> entities;
    std::vector<lang::Ptr<Curve2>> translations, scales;
    std::vector<lang::Ptr<Curve>> rotations, depths;
    std::vector<float> positions;
    game::animation::Animation animation;
};

void BM_AnimationFrame(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.animation.update(FRAME);
        scene.animation.updateTargets(game::animation::APPLY_FRAME);
    }
    state.SetItemsProcessed(state.iterations() * ENTITIES * 4);
}
BENCHMARK(BM_AnimationFrame);

// The floor: the same four values per entity, interpolated and written in one loop.
void BM_AnimationFrameFloor(benchmark::State& state) {
    Scene scene;
    float time = 0;
    for (auto _ : state) {
        // After about 210 frames the time passes 3.5 and flatValue starts wrapping it.
        time += FRAME;
        for (int e = 0; e < ENTITIES; ++e) {
            const math::float2 move = flatValue(*scene.translations[e], scene.positions, time);
            const float angle = flatValue(*scene.rotations[e], scene.positions, time);
            const math::float2 scale = flatValue(*scene.scales[e], scene.positions, time);
            const float depth = flatValue(*scene.depths[e], scene.positions, time);
            game::Entity* entity = scene.entities[e].get();
            math::Transform t = entity->getTransform();
            const float c = std::cos(angle), s = std::sin(angle);
            // Rotation times scale: the first column is scaled by x and the second by y. Entries
            // not written here keep what getTransform returned.
            t.matrix.m[0][0] = c * scale.x;
            t.matrix.m[1][0] = s * scale.x;
            t.matrix.m[0][1] = -s * scale.y;
            t.matrix.m[1][1] = c * scale.y;
            t.matrix.m[0][3] = move.x;
            t.matrix.m[1][3] = move.y;
            t.matrix.m[2][3] = depth;
            entity->setTransform(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * ENTITIES * 4);
}
BENCHMARK(BM_AnimationFrameFloor);

} // namespace

BENCHMARK_MAIN();
