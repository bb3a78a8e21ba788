/*
 * Creates timelines from their type names, maps times outside the keyframe range back into it, and
 * gives playback states their range and their time step. The state reads the control's time and
 * leaves the actual movement to advance.
 */
#include "game/legacy/animation/Control.h"
#include "game/legacy/animation/Timeline.h"

#include <cmath>
#include <functional>
#include <map>

namespace game::animation {

namespace {

using TimelineFactory = TimelineBase* (*)();

template <class C> TimelineBase* makeTimeline() {
    return new C;
}

// Built on first call, so lookups do not depend on the initialisation order of other source files.
const std::map<std::string, TimelineFactory>& timelineTypes() {
    static const std::map<std::string, TimelineFactory> types = {
        {"CurveFloat", &makeTimeline<TimelineCurve<float>>},
        {"CurveFloat2", &makeTimeline<TimelineCurve<math::float2>>},
        {"DiscreteInt", &makeTimeline<TimelineDiscrete<int>>},
        {"DiscreteSprite", &makeTimeline<TimelineDiscrete<game::Sprite*>>},
        {"DiscreteString", &makeTimeline<TimelineDiscrete<std::string>>},
        {"StaticFloat", &makeTimeline<TimelineStatic<float>>},
        {"StaticFloat2", &makeTimeline<TimelineStatic<math::float2>>},
        {"StaticInt", &makeTimeline<TimelineStatic<int>>},
        {"StaticSprite", &makeTimeline<TimelineStatic<game::Sprite*>>},
        {"StaticString", &makeTimeline<TimelineStatic<std::string>>},
    };
    return types;
}

} // namespace

// Returns a new object that the caller must take over, or null for an unknown name. The linear
// names are not known here.
TimelineBase* TimelineBase::create(const std::string& type) {
    const auto& types = timelineTypes();
    auto it = types.find(type);
    return it == types.end() ? nullptr : it->second();
}

// Wraps time into the range. With first 0 and last 4, time -1 gives floor(-0.25) = -1 and so -1 +
// 4 = 3. An empty range returns first, which avoids a division by zero.
float TimelineBase::repeat(float time, float first, float last) {
    const float length = last - first;
    if (std::fabs(length) == 0.0f) return first;
    const float offset = time - first;
    return first + (offset - std::floor(offset / length) * length);
}

// Runs forwards and backwards in turn. With first 0 and last 4 the period is 8; time 5 gives u =
// 9, r = 1 and |1 - 4| = 3, one unit back from the end.
float TimelineBase::repeatMirror(float time, float first, float last) {
    const float length = last - first;
    const float period = 2.0f * length;
    if (std::fabs(period) == 0.0f) return first;
    const float u = length + (time - first);
    const float r = u - std::floor(u / period) * period;
    return first + std::fabs(r - length);
}

// Modes other than the two repeating ones hold the nearest end, which isBefore selects.
float TimelineBase::fold(Extrapolation mode, float time, float first, float last, bool isBefore) {
    switch (mode) {
    case REPEAT:
        return repeat(time, first, last);
    case REPEATMIRROR:
        return repeatMirror(time, first, last);
    default:
        return isBefore ? first : last;
    }
}

// A timeline without keyframes starts and ends at 0.
float StateBase::getStart() const {
    const TimelineBase* timeline = getTimeline();
    return timeline->getKeyframeCount() == 0 ? 0.0f : timeline->getKeyframePosition(0);
}

float StateBase::getEnd() const {
    const TimelineBase* timeline = getTimeline();
    const unsigned int count = timeline->getKeyframeCount();
    return count == 0 ? 0.0f : timeline->getKeyframePosition(count - 1);
}

bool StateBase::update() {
    const float d = control->time - time;
    // A NaN difference fails the comparison and steps nowhere.
    if (!(std::fabs(d) > 0.0f)) return false;
    return advance(d);
}

} // namespace game::animation
