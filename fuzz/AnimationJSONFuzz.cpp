/*
 * Loads the input into an Animation, plays it on an entity made for this input, and then compares
 * two generations of saved text. Playing happens whatever the load gave, so an animation left
 * empty or partly filled by a refusal must survive it as well. Only a load that returned true goes
 * on to the comparison, which therefore also covers an animation that has already been played.
 */
#include "FuzzSupport.h"
#include "game/legacy/Entity.h"
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/EntityTarget.h"
#include "lang/Exception.h"
#include "util/JSON.h"

#include <string>
#include <vector>

// Animation text read as a scene's animation component reads it: each input reads, is refused or throws
// an engine exception. What reads is played on an entity for a few frames, and what the writer writes
// of it reads back to the same text.
namespace {

// Both sides of the comparison go through this one path, so they differ only if the loaded
// animations save differently.
std::string written(const game::animation::Animation& animation) {
    util::JSON json;
    animation.save(json);
    return json.toString();
}

// The target keeps to the handlers by address, so the list must outlive it. The local Ptr holds
// the target until the end of the function, and the targets are released from the animation before
// that.
void play(game::animation::Animation& animation, game::Entity* entity,
          const std::vector<game::animation::ApplyHandler>& handlers) {
    lang::Ptr<game::animation::Target> target(new game::animation::EntityTarget(entity, &handlers));
    animation.addTarget(target.get());
    // Starts the actions under their own loaded names; the second argument alternates 0, 1, 0 and
    // so on, so both values are used once there are two actions.
    for (size_t i = 0; i < animation.actions.size(); ++i)
        animation.start(animation.actions[i]->name, static_cast<int32_t>(i % 2));
    // The steps cover no time, a fraction, a whole unit, a jump far past the seeds' last keyframe
    // and a step backwards: their running sum is 0, 0.25, 1.25, 101.25, 98.25. Each update is
    // applied to the targets before the next one.
    for (float dt : {0.0f, 0.25f, 1.0f, 100.0f, -3.0f}) {
        animation.update(dt);
        animation.updateTargets(game::animation::APPLY_FRAME);
    }
    animation.releaseTargets();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Filled on the first input and kept for the whole process, which also keeps the address given
    // to the targets valid.
    static std::vector<game::animation::ApplyHandler> handlers = [] {
        std::vector<game::animation::ApplyHandler> list;
        game::animation::EntityTarget::addDefaultApplyHandlers(list);
        return list;
    }();
    const char* text = reinterpret_cast<const char*>(data);
    game::animation::Animation animation;
    // Stays false both when the load refuses and when parsing or loading throws.
    bool read = false;
    try {
        read = animation.load(util::JSON::parse(text, text + size));
    } catch (const lang::Exception&) {
    }
    lang::Ptr<game::Entity> entity(new game::Entity("t"));
    play(animation, entity.get(), handlers);
    if (!read) return 0;
    // The first written text is the reference, not the input, whose spacing and key order need not
    // survive a save.
    const std::string first = written(animation);
    game::animation::Animation again;
    // No try surrounds this parse and load: an exception over the engine's own text escapes and
    // ends the run as a failure.
    fuzz::check(again.load(util::JSON::parse(first)), "the written document reads");
    fuzz::check(written(again) == first, "the document reads back as written", first, written(again));
    return 0;
}

// The words carry their quotes, so inserting one gives a complete JSON string.
void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word : {"\"version\"",        "\"actions\"",      "\"clips\"",
                             "\"targets\"",        "\"type\"",         "\"before\"",
                             "\"after\"",          "\"keyframes\"",    "\"generateTangents\"",
                             "\"position\"",       "\"value\"",        "\"tangent\"",
                             "\"CLAMP\"",          "\"REPEAT\"",       "\"REPEATMIRROR\"",
                             "\"CurveFloat\"",     "\"CurveFloat2\"",  "\"LinearFloat\"",
                             "\"LinearFloat2\"",   "\"DiscreteInt\"",  "\"DiscreteString\"",
                             "\"DiscreteSprite\"", "\"StaticFloat\"",  "\"StaticFloat2\"",
                             "\"StaticInt\"",      "\"StaticString\"", "\"StaticSprite\"",
                             "\"translation\"",    "\"rotation\"",     "\"scale\"",
                             "\"sprite\"",         "\"event\""})
        seeds.word(word);
    // Keyframes as arrays: the position, the value and, in the first one, a third element. The
    // middle scale of [0, 0] makes the entity pass through zero size.
    seeds.add("walk", R"({"version": "0.8", "actions": {"walk": {"clips": {"c": {"targets": {"t": {
        "translation": {"type": "CurveFloat2", "after": "REPEAT", "keyframes": [[0, [0, 0], [1, 0]], [1, [5, 2]]]},
        "rotation": {"type": "LinearFloat", "before": "REPEATMIRROR", "keyframes": [[0, 0], [2, 3.14]]},
        "scale": {"type": "StaticFloat2", "keyframes": [[0, [1, 1]], [1, [0, 0]], [2, [2, 2]]]},
        "sprite": {"type": "DiscreteSprite", "keyframes": [[0, "a"]]}}}}}}}})");
    // Keyframes as objects, with no version, a position wrapped in an array and null clips, to
    // reach the less regular shapes.
    seeds.add("objects", R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {
        "x": {"type": "CurveFloat", "generateTangents": 1,
              "keyframes": [{"position": 0, "value": 1, "tangent": 2}, {"position": 1, "value": 0}]},
        "n": {"type": "DiscreteInt", "keyframes": [{"position": [1], "value": 3}]}}}}}}, "b": {"clips": null}}})");
}
