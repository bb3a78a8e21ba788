/*
 * Reads animations from JSON and writes them back. Loading walks down from animation to action,
 * clip, target and usage, and the timeline created at the bottom gets its keyframes from a loader
 * looked up by timeline type and usage; saving walks the same tree and picks a saver the same way.
 * Both tables live in one process-wide Resource, which also holds the extrapolation mode names,
 * the sprite lookup and the choice of keyframe form. Handlers cast the base timeline to a concrete
 * class without checking, so a handler has to be registered under the type name its class reports.
 */
#include "game/legacy/animation/Resource.h"

#include "game/Sprite.h"
#include "game/SpriteProvider.h"
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/Clip.h"
#include "game/legacy/animation/Timeline.h"
#include "lang/Log.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace game::animation {

namespace {

using util::JSON;

// A JSON number as a float; values beyond the float range become infinite instead of undefined.
float toFloat(double value) {
    // The range tests have to come before the cast. 1e39 exceeds FLT_MAX (about 3.4e38) and
    // becomes infinity, while a NaN fails both tests and stays NaN through the cast.
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// A Number, or the first element of an Array when that is a Number; 0 otherwise.
float readPosition(const JSON& value) {
    if (value.getType() == JSON::Number) return toFloat(value.getDouble());
    // An array such as [0.5, 9] gives 0.5; a string or an empty array falls through to 0.
    if (value.getType() == JSON::Array && value.hasIndex(0) && value.at(0).getType() == JSON::Number)
        return toFloat(value.at(0).getDouble());
    return 0.0f;
}

bool isNumber(const JSON& value) {
    return value.getType() == JSON::Number;
}

// Extra elements are ignored, so [1, 2, 3] passes and is read as (1, 2).
bool isPair(const JSON& value) {
    return value.getType() == JSON::Array && isNumber(value.at(0)) && isNumber(value.at(1));
}

// Does no type checks itself; the caller must first have established that elements 0 and 1 are
// numbers.
math::float2 toPair(const JSON& value) {
    return math::float2(toFloat(value.at(0).getDouble()), toFloat(value.at(1).getDouble()));
}

// Keyframes come in two forms: an array [position, value, tangent] or an object with the same
// parts under named keys. The tangent is optional in both.
bool isArrayForm(const JSON& keyframe) {
    return keyframe.getType() == JSON::Array;
}

// Parts of curve keyframes: the value type's validity test and conversion.
struct FloatPart {
    static bool valid(const JSON& v) { return isNumber(v); }
    static float read(const JSON& v) { return toFloat(v.getDouble()); }
    // Used for the warning text in loadCurve. Linear timelines are reported under this name too,
    // because they load through the same code.
    static constexpr const char* TYPE = "CurveFloat";
};
struct PairPart {
    static bool valid(const JSON& v) { return isPair(v); }
    static math::float2 read(const JSON& v) { return toPair(v); }
    static constexpr const char* TYPE = "CurveFloat2";
};

// Appends one keyframe to a curve. The cast is unchecked: base must really be a TimelineCurve of
// T, which holds because loadTimelineJSON looks the loader up by the timeline's own type.
template <class T, class Part> void loadCurve(const JSON& keyframe, TimelineBase& base) {
    auto& timeline = static_cast<TimelineCurve<T>&>(base);
    // Value and tangent start at their defaults and keep them wherever the JSON part turns out to
    // be missing or invalid.
    typename TimelineCurve<T>::Keyframe k{0.0f, T{}, T{}};
    bool valid = true;
    if (isArrayForm(keyframe)) {
        k.position = readPosition(keyframe.at(0));
        const JSON& value = keyframe.at(1);
        // In the array form a bad value also skips the tangent. For a float curve, [1, "x", 5]
        // ends up as position 1 with value 0 and tangent 0.
        valid = Part::valid(value);
        if (valid) {
            k.value = Part::read(value);
            if (keyframe.hasIndex(2)) {
                const JSON& tangent = keyframe.at(2);
                valid = Part::valid(tangent);
                if (valid) k.tangent = Part::read(tangent);
            }
        }
    } else {
        const JSON& position = keyframe.at("position");
        // The object form demands a number here through expectType, where the array form above
        // falls back to position 0.
        position.expectType(JSON::Number);
        k.position = toFloat(position.getDouble());
        const JSON& value = keyframe.at("value");
        // In the object form an invalid value or tangent keeps its default and leaves the valid
        // flag alone, so the warning below belongs to the array form.
        if (Part::valid(value)) k.value = Part::read(value);
        if (auto tangent = keyframe.find("tangent"))
            if (Part::valid(*tangent)) k.tangent = Part::read(*tangent);
    }
    // The keyframe is not yet in the list, so the list size is the zero-based index of the one
    // being reported.
    if (!valid)
        KESTRA_LOG("", lang::log::WARNING,
                   "Warning: Loading usage '%s', type '%s' keyframe no.%d contains invalid data.",
                   timeline.usage.c_str(), Part::TYPE, static_cast<int>(timeline.keyframes.size()));
    // Added even after a warning, so the timeline keeps a key at this position and later indices
    // do not shift.
    timeline.addKeyframe(k);
}

// The position and value elements of a held keyframe in either form.
std::pair<float, const JSON*> heldParts(const JSON& keyframe) {
    // The second part is a pointer to JSON owned elsewhere, so it must be used while the keyframe
    // is still alive. Unlike loadCurve, both forms read the position leniently and give 0 for a
    // non-number.
    if (isArrayForm(keyframe)) return {readPosition(keyframe.at(0)), &keyframe.at(1)};
    return {readPosition(keyframe.at("position")), &keyframe.at("value")};
}

// Shared by discrete and static timelines, which differ in the class C and in the function that
// converts the value. C must be the real class of base, as the cast is unchecked.
template <class C, class Read> void loadHeld(const JSON& keyframe, TimelineBase& base, Read read) {
    auto [position, value] = heldParts(keyframe);
    static_cast<C&>(base).addKeyframe({position, read(*value)});
}

int readInt(const JSON& value) {
    value.expectType(JSON::Number);
    // The result is reduced to 32 bits before it is stored; if getInt yields a wider value,
    // 4294967298 becomes 2.
    return static_cast<int>(static_cast<int32_t>(value.getInt()));
}
float readFloat(const JSON& value) {
    value.expectType(JSON::Number);
    return toFloat(value.getDouble());
}
std::string readString(const JSON& value) {
    value.expectType(JSON::String);
    return value.getString();
}
game::Sprite* readSprite(const JSON& value) {
    // A null sprite is a legal keyframe value. It results from a non-string value, such as the
    // null that writeValue emits, or from having no sprite provider; the keyframe is still added,
    // so its timing survives.
    const Resource& resource = Resource::get();
    if (value.getType() != JSON::String || !resource.hasSpriteProvider()) return nullptr;
    return resource.findSprite(value.getString());
}

void loadStaticFloat2(const JSON& keyframe, TimelineBase& base) {
    auto [position, value] = heldParts(keyframe);
    // A value that is not a pair of numbers drops the whole keyframe without a message, whereas
    // loadCurve would keep it with defaults. The size test comes first so that elements 0 and 1
    // exist when they are examined.
    if (value->getType() != JSON::Array || value->getArray().size() < 2 || !isNumber(value->at(0)) ||
        !isNumber(value->at(1)))
        return;
    static_cast<TimelineStatic<math::float2>&>(base).addKeyframe({position, toPair(*value)});
}

JSON writeValue(float v) {
    return JSON(v);
}
JSON writeValue(int v) {
    return JSON(v);
}
JSON writeValue(const std::string& v) {
    return JSON(v);
}
// Produces the two-number array that isPair accepts, so a saved pair can be loaded again.
JSON writeValue(const math::float2& v) {
    JSON pair;
    pair[0] = JSON(v.x);
    pair[1] = JSON(v.y);
    return pair;
}
JSON writeValue(game::Sprite* sprite) {
    // A keyframe without a sprite is written as null, which reads back as no sprite.
    return sprite ? JSON(sprite->getName()) : JSON();
}

// Writes one keyframe in either form that the loaders understand. With position 0.5, value 2 and
// tangent 0 the compact form is [0.5,2,0], the other an object with the keys position, value and
// tangent. The requires tests are resolved at compile time, so keyframe types without a tangent
// use the same template.
template <class Keyframe> JSON writeKeyframe(const Keyframe& k, bool compact, bool withTangent) {
    JSON out;
    if (compact) {
        // The type is set to Array before getArray is used. The push order matters, since the
        // loaders find position, value and tangent by index 0, 1 and 2.
        out = JSON(JSON::Array);
        out.getArray().push_back(JSON(k.position));
        out.getArray().push_back(writeValue(k.value));
        if constexpr (requires { k.tangent; })
            if (withTangent) out.getArray().push_back(writeValue(k.tangent));
    } else {
        out["position"] = JSON(k.position);
        out["value"] = writeValue(k.value);
        if constexpr (requires { k.tangent; })
            if (withTangent) out["tangent"] = writeValue(k.tangent);
    }
    return out;
}

// Replaces whatever keyframes held with a new array, in timeline order. The form is chosen once
// per timeline, so the two forms are not mixed within one array.
template <class C> void saveKeyframes(JSON& keyframes, const TimelineBase& base) {
    const bool compact = Resource::get().compactKeyframes;
    keyframes = JSON(JSON::Array);
    for (const auto& k : static_cast<const C&>(base).keyframes)
        keyframes.getArray().push_back(writeKeyframe(k, compact, true));
}

// The read function is captured by value, so the loader stays usable after registration has
// returned.
template <class C, class Read> Resource::Loader heldLoader(Read read) {
    return [read](const JSON& keyframe, TimelineBase& timeline) { loadHeld<C>(keyframe, timeline, read); };
}

// A linear timeline is a curve object with another interpolation function, so the class name alone
// would lose that on saving. The names returned here are the ones loadTimelineJSON turns back into
// a curve plus linear interpolation.
const char* typeNameOf(const TimelineBase& timeline) {
    if (auto* curve = dynamic_cast<const TimelineCurve<float>*>(&timeline); curve && curve->isLinear())
        return "LinearFloat";
    if (auto* curve = dynamic_cast<const TimelineCurve<math::float2>*>(&timeline); curve && curve->isLinear())
        return "LinearFloat2";
    return timeline.getType();
}

} // namespace

// Looks for a handler for this exact type and usage first, then for the default of the type, and
// returns null if there is neither. DiscreteSprite is registered for the usage "sprite" and has no
// default, so with another usage it finds nothing unless more handlers are added.
template <class H>
const H* Resource::Handlers<H>::find(const std::string& type, const std::string& usage) const {
    auto typed = byUsage.find(type);
    if (typed != byUsage.end()) {
        auto handler = typed->second.find(usage);
        if (handler != typed->second.end()) return &handler->second;
    }
    auto fallback = defaults.find(type);
    return fallback == defaults.end() ? nullptr : &fallback->second;
}

// Adds a handler and refuses to replace one. The check goes through find, which also accepts the
// default of the type, so a handler for a particular usage has to be registered before that
// default. Note that usage comes first here but type comes first in find.
template <class H>
void Resource::Handlers<H>::set(const std::string& usage, const std::string& type, H handler) {
    if (find(type, usage)) {
        KESTRA_LOG(
            "", lang::log::ERROR,
            "Animation::Resource::setLoader( %s, %s, ? ) - Error: Loader for this type and usage already "
            "exists.\n",
            usage.c_str(), type.c_str());
        return;
    }
    // Defaults go into a table of their own, keyed by type alone, which find consults last.
    if (usage == "default")
        defaults[type] = std::move(handler);
    else
        byUsage[type][usage] = std::move(handler);
}

Resource& Resource::get() {
    // Never destroyed: timelines may be read and written until the process ends.
    static Resource* resource = new Resource;
    return *resource;
}

// Runs inside the static initialisation in get(), so nothing called from here may call get()
// itself. The handlers registered here do so, but not until they are run.
Resource::Resource() {
    registerHandlers();
    modesByName = {{"CLAMP", TimelineBase::CLAMP},
                   {"REPEAT", TimelineBase::REPEAT},
                   {"REPEATMIRROR", TimelineBase::REPEATMIRROR}};
    // Derived from the table above, so a mode that is added there can be both read and written.
    for (const auto& [name, mode] : modesByName)
        modeNames[mode] = name;
}

// Fills the load and save tables with the built-in timeline types. A new type needs an entry in
// both, as well as one in the factory table behind TimelineBase::create. The sprite types are
// bound to the usage "sprite"; the others are defaults that serve whatever usage a timeline has.
void Resource::registerHandlers() {
    using Curve1 = TimelineCurve<float>;
    using Curve2 = TimelineCurve<math::float2>;
    const Loader curve1 = &loadCurve<float, FloatPart>;
    const Loader curve2 = &loadCurve<math::float2, PairPart>;
    setLoadHandler("default", "CurveFloat2", curve2);
    setLoadHandler("default", "CurveFloat", curve1);
    setLoadHandler("default", "DiscreteInt", heldLoader<TimelineDiscrete<int>>(&readInt));
    setLoadHandler("default", "DiscreteString", heldLoader<TimelineDiscrete<std::string>>(&readString));
    setLoadHandler("default", "LinearFloat", curve1);
    setLoadHandler("default", "LinearFloat2", curve2);
    setLoadHandler("sprite", "DiscreteSprite", heldLoader<TimelineDiscrete<game::Sprite*>>(&readSprite));
    setLoadHandler("default", "StaticInt", heldLoader<TimelineStatic<int>>(&readInt));
    setLoadHandler("default", "StaticString", heldLoader<TimelineStatic<std::string>>(&readString));
    setLoadHandler("default", "StaticFloat", heldLoader<TimelineStatic<float>>(&readFloat));
    setLoadHandler("default", "StaticFloat2", &loadStaticFloat2);
    setLoadHandler("sprite", "StaticSprite", heldLoader<TimelineStatic<game::Sprite*>>(&readSprite));

    setSaveHandler("default", "CurveFloat2", &saveKeyframes<Curve2>);
    setSaveHandler("default", "CurveFloat", &saveKeyframes<Curve1>);
    setSaveHandler("default", "DiscreteInt", &saveKeyframes<TimelineDiscrete<int>>);
    setSaveHandler("default", "DiscreteString", &saveKeyframes<TimelineDiscrete<std::string>>);
    setSaveHandler("sprite", "DiscreteSprite", &saveKeyframes<TimelineDiscrete<game::Sprite*>>);
    setSaveHandler("default", "StaticInt", &saveKeyframes<TimelineStatic<int>>);
    setSaveHandler("default", "StaticString", &saveKeyframes<TimelineStatic<std::string>>);
    setSaveHandler("default", "StaticFloat", &saveKeyframes<TimelineStatic<float>>);
    setSaveHandler("default", "StaticFloat2", &saveKeyframes<TimelineStatic<math::float2>>);
    setSaveHandler("sprite", "StaticSprite", &saveKeyframes<TimelineStatic<game::Sprite*>>);
}

void Resource::setLoadHandler(const std::string& usage, const std::string& type, Loader handler) {
    loaders.set(usage, type, std::move(handler));
}

void Resource::setSaveHandler(const std::string& usage, const std::string& type, Saver handler) {
    savers.set(usage, type, std::move(handler));
}

const Resource::Loader* Resource::findLoader(const std::string& type, const std::string& usage) const {
    return loaders.find(type, usage);
}

const Resource::Saver* Resource::findSaver(const std::string& type, const std::string& usage) const {
    return savers.find(type, usage);
}

// Routes sprite lookups to the given provider in place of any earlier scope. The lambda keeps the
// bare pointer, so the provider must outlive its use here or be replaced first. A null provider is
// allowed and makes lookups return null.
void Resource::setSpriteProvider(game::SpriteProvider* provider) {
    spriteScope = nullptr;
    spriteLookup = [provider](const std::string& name) {
        return provider ? provider->getSprite(name) : nullptr;
    };
}

// Returns null if no lookup has been installed; callers have to cope with a null sprite in any
// case.
game::Sprite* Resource::findSprite(const std::string& name) const {
    return spriteLookup ? spriteLookup(name) : nullptr;
}

// Returns -1 for an unknown name. readMode treats negative results as failure, so a mode constant
// must not be negative.
int Resource::extrapolationByName(const std::string& name) const {
    auto it = modesByName.find(name);
    return it == modesByName.end() ? -1 : it->second;
}

// Gives an empty string for a mode that has no name.
std::string Resource::extrapolationName(int mode) const {
    auto it = modeNames.find(mode);
    return it == modeNames.end() ? std::string() : it->second;
}

// Adds the actions and clips found in the JSON to the animation. The first clip that fails ends
// the load with false, but what was added before it stays, so a caller should not take a failed
// animation as unchanged.
bool loadAnimationJSON(Animation& animation, const JSON& json) {
    const JSON& actions = json.at("actions");
    if (actions.getType() != JSON::Object) {
        KESTRA_LOG("", lang::log::ERROR,
                   "loadAnimationJSON( [%p], ... ) - Error: Animation doesn't contain 'actions' array.\n",
                   static_cast<void*>(&animation));
        return false;
    }
    for (const auto& action : actions.getObject()) {
        // The action is added before its clips are examined, so one without a clips object still
        // exists, just empty, and loading goes on with the next.
        Control* control = animation.addAction(action.key, nullptr);
        const JSON& clips = action.value.at("clips");
        if (clips.getType() != JSON::Object) {
            KESTRA_LOG("", lang::log::WARNING,
                       "loadAnimationJSON( [%p], ... ) - Warning: Action doesn't contain any clips.\n",
                       static_cast<void*>(&animation));
            continue;
        }
        for (const auto& member : clips.getObject()) {
            // The clip is filled before it is handed to the control, so a clip that failed to load
            // is never attached.
            lang::Ptr<Clip> clip(new Clip(member.key));
            if (!loadClipJSON(member.value, *clip)) {
                KESTRA_LOG("", lang::log::ERROR,
                           "loadAnimationJSON( [%p], ... ) - Error: Failed to load animation::Clip.\n",
                           static_cast<void*>(&animation));
                return false;
            }
            control->addClip(clip.get());
        }
    }
    return true;
}

// Reads the nesting of target name, then usage, then timeline. Under targets, {"arm": {"angle":
// {...}}} yields one timeline with usage "angle" on target "arm". A failure stops the walk and
// leaves the timelines added so far in the clip.
bool loadClipJSON(const JSON& json, Clip& clip) {
    if (json.getType() != JSON::Object) {
        KESTRA_LOG("", lang::log::ERROR,
                   "loadClipJSON( ., [%p] ) - Error: No valid source for loading animation::Clip found\n",
                   static_cast<void*>(&clip));
        return false;
    }
    const JSON& targets = json.at("targets");
    targets.expectType(JSON::Object);
    for (const auto& target : targets.getObject()) {
        target.value.expectType(JSON::Object);
        for (const auto& usage : target.value.getObject()) {
            if (!loadTimelineJSON(usage.key, usage.value, clip, target.key)) {
                KESTRA_LOG("", lang::log::ERROR,
                           "loadTimelineJSON( ., [%p] ) - Error: Failed to load animation::Timeline<>.\n",
                           static_cast<void*>(&clip));
                return false;
            }
        }
    }
    return true;
}

namespace {

// Reads one extrapolation mode and applies it through the given setter, so the same checks serve
// "before" and "after". A missing key is silent and a bad value logs a warning; either way the
// timeline keeps the mode it was created with and the load continues.
void readMode(const JSON& json, const char* key, TimelineBase& timeline, Clip& clip, const std::string& usage,
              void (TimelineBase::*set)(int)) {
    auto value = json.find(key);
    if (!value) return;
    if (value->getType() != JSON::String) {
        KESTRA_LOG("", lang::log::WARNING,
                   "loadTimelineJSON( local, [%p] ) - Warning: '%s' found for timeline '%s', but it's value "
                   "is not a "
                   "string. (using default instead)\n",
                   static_cast<void*>(&clip), key, usage.c_str());
        return;
    }
    const int mode = Resource::get().extrapolationByName(value->getString());
    if (mode < 0) {
        KESTRA_LOG("", lang::log::WARNING,
                   "loadTimelineJSON( local, [%p] ) - Warning: '%s' found for timeline '%s', but it doesn't "
                   "contain a "
                   "valid value. ('%s') (using default instead)\n",
                   static_cast<void*>(&clip), key, usage.c_str(), value->getString().c_str());
        return;
    }
    (timeline.*set)(mode);
}

// Swaps the interpolation function and nothing else. The timeline must be a curve of T, because
// the cast is unchecked.
template <class T> bool makeLinear(TimelineBase& timeline) {
    auto& curve = static_cast<TimelineCurve<T>&>(timeline);
    curve.interpolation = &TimelineCurve<T>::interpolateLinear;
    return true;
}

} // namespace

// Builds one timeline in a fixed order: create it by type name, set usage and modes, load the
// keyframes, attach it to the clip, then generate tangents if asked. The failing exits all lie
// before the attachment, so a rejected timeline never reaches the clip.
bool loadTimelineJSON(const std::string& usage, const JSON& json, Clip& clip, const std::string& targetName) {
    const JSON& type = json.at("type");
    if (type.getType() != JSON::String) {
        KESTRA_LOG("", lang::log::ERROR,
                   "loadTimelineJSON( local, [%p] ) - Error: No valid 'type' found for timeline '%s'. (load "
                   "failed)\n",
                   static_cast<void*>(&clip), usage.c_str());
        return false;
    }
    const std::string& name = type.getString();
    lang::Ptr<TimelineBase> timeline;
    if (name == "LinearFloat2") {
        // The two curve names used in these branches are in the factory table, so the result can
        // be dereferenced ahead of the null test further down.
        timeline = TimelineBase::create("CurveFloat2");
        makeLinear<math::float2>(*timeline);
    } else if (name == "LinearFloat") {
        timeline = TimelineBase::create("CurveFloat");
        makeLinear<float>(*timeline);
    } else {
        timeline = TimelineBase::create(name);
    }
    if (!timeline) {
        KESTRA_LOG("", lang::log::ERROR,
                   "loadTimelineJSON( local, [%p] ) - Error: Could not create timeline of type '%s'. (load "
                   "failed)\n",
                   static_cast<void*>(&clip), name.c_str());
        return false;
    }
    // Set before the keyframes are read, since loadCurve prints the usage in its warning.
    timeline->usage = usage;
    readMode(json, "before", *timeline, clip, usage, &TimelineBase::setBefore);
    readMode(json, "after", *timeline, clip, usage, &TimelineBase::setAfter);
    const JSON& keyframes = json.at("keyframes");
    if (keyframes.getType() != JSON::Array) {
        KESTRA_LOG("", lang::log::ERROR,
                   "loadTimelineJSON( local, [%p] ) - Error: No valid keyframes array found for timeline "
                   "'%s'. (load "
                   "failed)\n",
                   static_cast<void*>(&clip), usage.c_str());
        return false;
    }
    // The lookup uses the created timeline's type rather than the name in the JSON, so LinearFloat
    // is served by the loader for its curve class. Without a matching loader the timeline is still
    // attached, with no keyframes, and the load succeeds.
    if (const Resource::Loader* loader = Resource::get().findLoader(timeline->getType(), usage))
        for (const JSON& keyframe : keyframes.getArray())
            (*loader)(keyframe, *timeline);
    clip.addTimeline(targetName, timeline.get());
    // The presence of the key is what counts: "generateTangents": false triggers it as well. It
    // runs after the keyframe loop so that the whole curve is available, and timelines that are
    // not curves ignore it.
    if (json.hasKey("generateTangents")) {
        if (auto* curve = dynamic_cast<TimelineCurve<float>*>(timeline.get())) curve->generateTangents();
        if (auto* curve = dynamic_cast<TimelineCurve<math::float2>*>(timeline.get()))
            curve->generateTangents();
    }
    return true;
}

// Writes the tree that loadAnimationJSON reads: actions, clips, targets and usages, each an object
// keyed by name.
void saveAnimationJSON(JSON& json, const Animation& animation) {
    json["version"] = "0.8";
    // Empty containers are written as empty objects: the reader refuses null in their places.
    JSON& actions = json["actions"] = JSON(JSON::Object);
    for (const auto& action : animation.actions) {
        JSON& clips = actions[action->name]["clips"] = JSON(JSON::Object);
        for (const auto& clip : action->clips) {
            JSON& targets = clips[clip->getName()]["targets"];
            // Reset only if it is not an object yet, so clips sharing a name, or entries sharing a
            // target below, add to the same object instead of wiping what was already written.
            if (targets.getType() != JSON::Object) targets = JSON(JSON::Object);
            for (const auto& entry : clip->getEntries()) {
                JSON& target = targets[entry.targetName];
                if (target.getType() != JSON::Object) target = JSON(JSON::Object);
                for (const auto& timeline : entry.timelines)
                    saveTimeline(target[timeline->usage], *timeline);
            }
        }
    }
}

void saveTimeline(JSON& json, const TimelineBase& timeline) {
    const Resource& resource = Resource::get();
    json["type"] = typeNameOf(timeline);
    json["before"] = resource.extrapolationName(timeline.getBefore());
    json["after"] = resource.extrapolationName(timeline.getAfter());
    // Starts as an empty array so that a timeline without a saver still gets a form
    // loadTimelineJSON accepts; it rejects anything but an array here.
    JSON& keyframes = json["keyframes"] = JSON(JSON::Array);
    // Looked up by the class type, not by the name written above, because the linear names have no
    // savers of their own.
    if (const Resource::Saver* saver = resource.findSaver(timeline.getType(), timeline.usage))
        (*saver)(keyframes, timeline);
    else
        KESTRA_LOG("", lang::log::WARNING, "No keyframes to save.\n");
}

} // namespace game::animation
