/*
 * Turns a playback time into a value through keyframes sorted by position. Timelines hold the
 * keyframes and settings, while a state holds one control's time, index and value, so several
 * states can share a timeline. A call on a state goes to its timeline, which folds the time, finds
 * the keyframe, works out the value and writes it back into the state. Curves blend two
 * neighbouring keyframes; held timelines hand out the value of one. States cache their value, so
 * an edit to the keyframes shows after the next reset or step.
 */
#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "math/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace game {
class Sprite;
}

namespace game::animation {

class Control;
class StateBase;

// A sorted list of keyframes mapping a time to a value, with rules for times outside it.
class TimelineBase : public lang::Object {
public:
    enum Extrapolation : int32_t { CLAMP = 0, REPEAT = 1, REPEATMIRROR = 2 };

    ~TimelineBase() override = default;

    virtual const char* getType() const { return "<timeline_type_not_set>"; }
    virtual TimelineBase* clone() const = 0;
    virtual StateBase* createState() { return nullptr; }
    virtual unsigned int getKeyframeCount() const = 0;
    virtual float getKeyframePosition(unsigned int index) const = 0;
    virtual bool isStatic() const { return false; }

    // A new timeline of a registered type name, or null; the caller takes the first reference.
    static TimelineBase* create(const std::string& type);

    // The number is cast without a range check, so pass one of the Extrapolation values.
    void setBefore(int mode) { before = static_cast<Extrapolation>(mode); }
    void setAfter(int mode) { after = static_cast<Extrapolation>(mode); }
    Extrapolation getBefore() const { return before; }
    Extrapolation getAfter() const { return after; }

    // The time folded into [first, last] by the extrapolation rules.
    float foldTime(float time, float first, float last) const {
        // Both tests are strict: a time exactly on an end comes back unchanged, whatever the mode.
        // A time that is not a number fails both and also passes through; findKeyframe copes with
        // it.
        if (time < first) return fold(before, time, first, last, true);
        if (time > last) return fold(after, time, first, last, false);
        return time;
    }

    static float repeat(float time, float first, float last);
    static float repeatMirror(float time, float first, float last);

    std::string usage = "<timeline_usage_not_set>";

protected:
    static float fold(Extrapolation mode, float time, float first, float last, bool isBefore);

    Extrapolation before = CLAMP;
    Extrapolation after = CLAMP;
};

// The cursor of one timeline for one control; owned by that control.
class StateBase {
public:
    StateBase() = default;
    StateBase(const StateBase&) = delete;
    StateBase& operator=(const StateBase&) = delete;
    virtual ~StateBase() = default;

    virtual const std::string& getUsage() const { return getTimeline()->usage; }
    virtual const char* getType() const { return getTimeline()->getType(); }
    virtual float getStart() const;
    virtual float getEnd() const;
    virtual float getLength() const { return getEnd() - getStart(); }
    virtual void reset(const float& time) = 0;
    // The result depends on the timeline: a curve returns true whenever it has keyframes, even if
    // the value stayed the same, while a held timeline returns true when the selected keyframe
    // changed. Both return false without keyframes.
    virtual bool setTime(const float& time) = 0;
    virtual bool advance(const float& dt) = 0;
    virtual TimelineBase* getTimeline() const = 0;
    // Steps to the control's time; false without a step.
    virtual bool update();

    // The current value when it has the type T, else null.
    template <class T> const T* valueAs() const {
        // The type must match exactly, since the cast from void* is otherwise meaningless: a float
        // state gives null for int. The pointer leads into the state, so what it shows changes
        // with the next step.
        return getValueType() == typeid(T) ? static_cast<const T*>(getValueAddress()) : nullptr;
    }
    virtual const std::type_info& getValueType() const = 0;
    virtual const void* getValueAddress() const = 0;

    float time = 0;
    Control* control = nullptr;
};

template <class T, class D, class I> class Timeline;

template <class T, class D, class I> class State : public StateBase {
public:
    explicit State(D* timeline) : timeline(timeline) {}

    void reset(const float& t) override { timeline->resetState(*this, t); }
    bool setTime(const float& t) override { return timeline->setStateTime(*this, t); }
    bool advance(const float& dt) override { return timeline->advanceState(*this, dt); }
    TimelineBase* getTimeline() const override { return timeline.get(); }
    const std::type_info& getValueType() const override { return typeid(T); }
    const void* getValueAddress() const override { return &value; }

    I index = 0;
    T value{};
    // On a curve, the difference between the last two values set, or the whole value right after a
    // reset. On a held timeline it equals the value.
    T change{};
    // A counted reference, so the timeline lives at least as long as its cursors.
    lang::Ptr<D> timeline;
};

// The part shared by every timeline of one value type; D holds the keyframes.
template <class T, class D, class I> class Timeline : public TimelineBase {
public:
    using StateType = State<T, D, I>;

    virtual T getValue(float time) const = 0;
    virtual void resetState(StateType& state, float time) const = 0;
    virtual bool setStateTime(StateType& state, float time) const = 0;
    virtual bool advanceState(StateType& state, float dt) const {
        // Adds to the time before folding, because states store the time they were given. On a
        // repeating timeline over 0 to 2, a state at 5 that advances by 1 goes to 6 and is folded
        // afresh from there.
        const float t = state.time + dt;
        return setStateTime(state, t);
    }

    StateBase* createState() override {
        // The cast holds because D derives from this template with itself as the argument. The
        // caller owns the new state. With no keyframes the reset does nothing and the state keeps
        // its default value.
        auto* state = new StateType(static_cast<D*>(this));
        state->reset(0.0f);
        return state;
    }
    unsigned int getKeyframeCount() const override {
        return static_cast<unsigned int>(self().keyframes.size());
    }
    float getKeyframePosition(unsigned int index) const override { return self().keyframes[index].position; }

    // The keyframe that a time selects and the time after folding; there must be keyframes.
    std::pair<I, float> findKeyframe(float time) const {
        const auto& keys = self().keyframes;
        const I last = static_cast<I>(keys.size() - 1);
        const float f = foldTime(time, keys[0].position, keys[last].position);
        // The last keyframe at or before f, of equal positions the one added last; keyframe 0 for times
        // at the start (and for a time that is not a number), so that they give the first value.
        if (!(f > keys[0].position)) {
            // Handles times at the first position, where several keyframes may sit. With positions
            // 0, 0, 1 and f = 0 the loop stops at index 1. If f is not a number the comparison
            // fails at once and index 0 stays.
            I index = 0;
            while (index < last && keys[index + 1].position <= f)
                ++index;
            return {index, f};
        }
        // Keyframe 0 is known to lie before f, so the search can start at the second one. With
        // positions 0, 1, 3 and f = 1 it finds index 2, and one less gives 1; for f = 3 it reaches
        // the end and gives the last index, 2.
        auto after = std::upper_bound(keys.begin() + 1, keys.end(), f,
                                      [](float t, const auto& k) { return t < k.position; });
        return {static_cast<I>(after - keys.begin() - 1), f};
    }

    // Inserts after every keyframe at the same position.
    template <class K> void insertKeyframe(K&& keyframe) {
        // The search in findKeyframe relies on this order. Adding position 1 to 0, 1, 2 puts the
        // new keyframe at index 2, so it wins over the older one at time 1.
        auto& keys = static_cast<D&>(*this).keyframes;
        auto it = keys.begin();
        while (it != keys.end() && it->position <= keyframe.position)
            ++it;
        keys.insert(it, std::forward<K>(keyframe));
    }

    TimelineBase* clone() const override {
        D* copy = new D;
        copy->usage = usage;
        // Added in stored order, so keyframes at equal positions keep their order in the copy.
        for (const auto& keyframe : self().keyframes)
            copy->addKeyframe(keyframe);
        copy->setBefore(before);
        copy->setAfter(after);
        // Called on the concrete type, so a D that declares its own copySettings hides the empty
        // one here without a virtual call.
        copy->copySettings(self());
        return copy;
    }

    // Settings a copy takes beyond keyframes, usage and modes.
    void copySettings(const D&) {}

protected:
    const D& self() const { return static_cast<const D&>(*this); }
};

namespace detail {
// Declared without a body: a value type needs a specialization before its timeline can report a
// type name.
template <class T> constexpr const char* curveTypeName();
template <> constexpr const char* curveTypeName<float>() {
    return "CurveFloat";
}
template <> constexpr const char* curveTypeName<math::float2>() {
    return "CurveFloat2";
}
template <class T> constexpr const char* heldTypeName(bool isStatic);
template <> constexpr const char* heldTypeName<float>(bool) {
    return "StaticFloat";
}
template <> constexpr const char* heldTypeName<math::float2>(bool) {
    return "StaticFloat2";
}
template <> constexpr const char* heldTypeName<int>(bool isStatic) {
    return isStatic ? "StaticInt" : "DiscreteInt";
}
template <> constexpr const char* heldTypeName<game::Sprite*>(bool isStatic) {
    return isStatic ? "StaticSprite" : "DiscreteSprite";
}
template <> constexpr const char* heldTypeName<std::string>(bool isStatic) {
    return isStatic ? "StaticString" : "DiscreteString";
}
} // namespace detail

// Values interpolated between keyframes, by Hermite curves or linearly.
template <class T> class TimelineCurve : public Timeline<T, TimelineCurve<T>, unsigned int> {
    using Base = Timeline<T, TimelineCurve<T>, unsigned int>;

public:
    using StateType = typename Base::StateType;
    struct Keyframe {
        float position;
        T value;
        // Slope per whole segment, not per unit of time, as the interpolation runs over 0 to 1 and
        // never scales by the segment's length. Linear interpolation ignores it.
        T tangent;
    };
    using Interpolation = T (TimelineCurve::*)(int, float) const;

    const char* getType() const override { return detail::curveTypeName<T>(); }

    // Tangents are stored as given; call generateTangents after the last keyframe to derive them
    // from the values.
    void addKeyframe(const Keyframe& keyframe) { this->insertKeyframe(keyframe); }

    T getValue(float time) const override {
        if (keyframes.empty()) return T{};
        auto [index, f] = this->findKeyframe(time);
        return valueAt(index, f);
    }
    void resetState(StateType& state, float time) const override {
        if (keyframes.empty()) return;
        auto [index, f] = this->findKeyframe(time);
        state.time = time;
        state.index = index;
        state.value = valueAt(index, f);
        state.change = state.value;
    }
    bool setStateTime(StateType& state, float time) const override {
        if (keyframes.empty()) return false;
        auto [index, f] = this->findKeyframe(time);
        const T value = valueAt(index, f);
        state.time = time;
        state.index = index;
        // Must come before the value is overwritten: going from 2 to 5 leaves a change of 3.
        state.change = value - state.value;
        state.value = value;
        return true;
    }

    T interpolateHermite(int index, float x) const {
        const auto& [k0, k1] = segment(index);
        const float x2 = x * x, x3 = x2 * x;
        // Hermite weights: x = 0 gives exactly k0's value and x = 1 exactly k1's. At x = 0.5 they
        // are 0.5, 0.125, 0.5 and -0.125, so values 0 and 10 with equal tangents give 5.
        const float h00 = 2 * x3 - 3 * x2 + 1, h10 = x3 - 2 * x2 + x, h01 = -2 * x3 + 3 * x2, h11 = x3 - x2;
        return k0->value * h00 + k0->tangent * h10 + k1->value * h01 + k1->tangent * h11;
    }
    T interpolateLinear(int index, float x) const {
        const auto& [k0, k1] = segment(index);
        return k0->value + (k1->value - k0->value) * x;
    }

    // Uniform cyclic tangents from the neighbouring values.
    void generateTangents() {
        const int n = static_cast<int>(keyframes.size());
        std::vector<T> tangents(keyframes.size());
        // Half the difference of the two neighbours, wrapping at both ends; adding n keeps the
        // index from going negative at i = 0. Values 0, 2, 6 give tangents -2, 3, -1. Spacing in
        // time plays no part, and a lone keyframe gets a zero tangent.
        for (int i = 0; i < n; ++i)
            tangents[i] = (keyframes[(i + 1) % n].value - keyframes[(i + n - 1) % n].value) * 0.5f;
        for (int i = 0; i < n; ++i)
            keyframes[i].tangent = tangents[i];
    }

    bool isLinear() const { return interpolation == &TimelineCurve::interpolateLinear; }
    void copySettings(const TimelineCurve& source) { interpolation = source.interpolation; }

    // Called through for every value, so it must never be null.
    Interpolation interpolation = &TimelineCurve::interpolateHermite;
    std::vector<Keyframe> keyframes;

private:
    T valueAt(unsigned int index, float f) const {
        const unsigned int last = static_cast<unsigned int>(keyframes.size() - 1);
        const float p = keyframes[index].position;
        // The last keyframe's segment has length 0.
        const float end = index < last ? keyframes[index + 1].position : keyframes[last].position;
        const float span = end - p;
        // Avoids dividing by a zero or tiny length, at the last keyframe or between coinciding
        // ones; x = 0 then yields the keyframe's own value. From position 1 to 3, f = 1.5 gives x
        // = 0.25.
        const float x = span > 0.0001f ? (f - p) / span : 0.0f;
        return (this->*interpolation)(static_cast<int>(index), x);
    }
    std::pair<const Keyframe*, const Keyframe*> segment(int index) const {
        const int n = static_cast<int>(keyframes.size());
        // Wraps any index, negative ones too: with three keyframes, -1 becomes 2. The last
        // keyframe is paired with the first, which carries no weight there because valueAt passes
        // x = 0. The pointers hold until the keyframe list changes.
        const int i0 = ((index % n) + n) % n;
        return {&keyframes[i0], &keyframes[(i0 + 1) % n]};
    }
};

// Values held from one keyframe to the next; static ones do not follow the control's time.
template <class T, class D> class TimelineHeld : public Timeline<T, D, unsigned int> {
    using Base = Timeline<T, D, unsigned int>;

public:
    using StateType = typename Base::StateType;
    struct Keyframe {
        float position;
        T value;
    };

    const char* getType() const override { return detail::heldTypeName<T>(this->isStatic()); }

    void addKeyframe(const Keyframe& keyframe) { this->insertKeyframe(keyframe); }

    T getValue(float time) const override {
        if (keyframes.empty()) return T{};
        return keyframes[this->findKeyframe(time).first].value;
    }
    void resetState(StateType& state, float time) const override {
        if (keyframes.empty()) return;
        step(state, time);
    }
    bool setStateTime(StateType& state, float time) const override {
        if (keyframes.empty()) return false;
        // Saved before step overwrites it. With keyframes at 0, 1 and 2, moving from 0.2 to 0.8
        // returns false though the time is updated, and moving on to 1.3 returns true. A jump over
        // several keyframes counts as one change.
        const unsigned int old = state.index;
        step(state, time);
        return state.index != old;
    }

    std::vector<Keyframe> keyframes;

private:
    void step(StateType& state, float time) const {
        const unsigned int index = this->findKeyframe(time).first;
        state.time = time;
        state.index = index;
        state.value = keyframes[index].value;
        // The value itself stands in for a difference, as held types such as strings cannot be
        // subtracted.
        state.change = state.value;
    }
};

template <class T> class TimelineDiscrete : public TimelineHeld<T, TimelineDiscrete<T>> {};

template <class T> class TimelineStatic : public TimelineHeld<T, TimelineStatic<T>> {
public:
    // Within these templates the flag affects just the type name; looking up a value by time works
    // as in TimelineDiscrete.
    bool isStatic() const override { return true; }
};

} // namespace game::animation
