/*
 * Checks the arithmetic of timelines on their own: values inside, between and outside keyframes,
 * generated tangents, and the playback states that follow a control's time. A timeline keeps its
 * keyframes sorted and computes a value for any time, while a state remembers its own time, value
 * and last change and reports whether a step mattered. Curves interpolate, whereas discrete and
 * static timelines hold the value of a keyframe. States read the time from their control, so the
 * tests set control.time by hand in place of a running animation.
 */
#include "game/legacy/animation/Control.h"
#include "game/legacy/animation/Timeline.h"

#include <gtest/gtest.h>

#include <memory>

namespace game::animation {
namespace {

using Curve = TimelineCurve<float>;
using Curve2 = TimelineCurve<math::float2>;

// Keyframes are given as {position, value, tangent} and need not be in order, as addKeyframe sorts
// them in. No tangents are generated, so the given ones are what the curve uses.
lang::Ptr<Curve> curve(std::initializer_list<Curve::Keyframe> keys) {
    lang::Ptr<Curve> timeline(new Curve);
    for (const auto& k : keys)
        timeline->addKeyframe(k);
    return timeline;
}

template <class S> std::unique_ptr<S> stateOf(TimelineBase& timeline, Control& control) {
    // The cast is unchecked, so S must be the StateType of the very timeline passed in. The
    // control is set right away because update reads its time through this pointer.
    std::unique_ptr<S> state(static_cast<S*>(timeline.createState()));
    state->control = &control;
    return state;
}

TEST(AnimationTimeline, FoldsOutsideTheKeyframes) {
    struct Case {
        TimelineBase::Extrapolation mode;
        float time, folded;
    };
    // The keyframes span 1 to 3, so the length is 2. REPEAT shifts by whole lengths: 3.5 - 2 =
    // 1.5. REPEATMIRROR turns round at each end: 7.25 is 6.25 past the start, which is three
    // lengths and 0.25, and an odd count runs backward from the end, 3 - 0.25 = 2.75.
    const Case cases[] = {
        {TimelineBase::REPEAT, 0.5f, 2.5f},        {TimelineBase::REPEAT, 3.5f, 1.5f},
        {TimelineBase::REPEAT, 5.0f, 1.0f},        {TimelineBase::REPEATMIRROR, 0.5f, 1.5f},
        {TimelineBase::REPEATMIRROR, 3.5f, 2.5f},  {TimelineBase::REPEATMIRROR, 4.0f, 2.0f},
        {TimelineBase::REPEATMIRROR, -1.0f, 3.0f}, {TimelineBase::REPEATMIRROR, 7.25f, 2.75f},
        {TimelineBase::CLAMP, 0.5f, 1.0f},         {TimelineBase::CLAMP, 9.0f, 3.0f},
    };
    // A linear ramp shows the folded time as its value.
    auto ramp = curve({{1, 1, 0}, {3, 3, 0}});
    ramp->interpolation = &Curve::interpolateLinear;
    for (const Case& c : cases) {
        // Setting both sides lets one row cover a time before the start or after the end without
        // saying which.
        ramp->setBefore(c.mode);
        ramp->setAfter(c.mode);
        EXPECT_FLOAT_EQ(ramp->getValue(c.time), c.folded) << "mode " << c.mode << " time " << c.time;
    }
}

TEST(AnimationTimeline, OneKeyframeHoldsInEveryMode) {
    // Start and end coincide, so there is no length to fold by, and repeating modes must not
    // divide by it. The tangent 3 has no effect either.
    auto one = curve({{2, 7, 3}});
    for (int mode : {0, 1, 2}) {
        one->setBefore(mode);
        one->setAfter(mode);
        for (float t : {-5.0f, 2.0f, 2.5f, 100.0f})
            EXPECT_FLOAT_EQ(one->getValue(t), 7.0f) << mode << " " << t;
    }
}

TEST(AnimationTimeline, HermiteAndLinearInsideASegment) {
    auto hermite = curve({{0, 0, 0}, {1, 10, 0}});
    auto linear = curve({{0, 0, 0}, {1, 10, 0}});
    linear->interpolation = &Curve::interpolateLinear;
    EXPECT_FLOAT_EQ(hermite->getValue(0.5f), 5.0f);
    EXPECT_FLOAT_EQ(linear->getValue(0.5f), 5.0f);
    // Hermite with flat tangents eases in: 10 * (3 * 0.0625 - 2 * 0.015625) = 1.5625, where linear
    // gives 2.5. At 0.5 the two agree, so that point alone could not tell them apart.
    EXPECT_FLOAT_EQ(hermite->getValue(0.25f), 1.5625f);
    EXPECT_FLOAT_EQ(linear->getValue(0.25f), 2.5f);
    EXPECT_FLOAT_EQ(hermite->getValue(2.0f), 10.0f);
    // At and before the start the first keyframe holds.
    EXPECT_FLOAT_EQ(hermite->getValue(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(hermite->getValue(-1.0f), 0.0f);
    // Tangents act per segment.
    auto bent = curve({{0, 0, 4}, {2, 0, 0}});
    // The segment is 2 long, so time 1 is its middle and the result is 0.5. The tangent is not
    // multiplied by the segment length, which would give 1.0.
    EXPECT_FLOAT_EQ(bent->getValue(1.0f), 4 * (0.125f - 0.5f + 0.5f));
}

TEST(AnimationTimeline, KeyframePositionsAndOrder) {
    auto steps = curve({{0, 1, 0}, {1, 2, 0}, {2, 3, 0}});
    EXPECT_FLOAT_EQ(steps->getValue(1.0f), 2.0f);
    EXPECT_FLOAT_EQ(steps->getValue(2.0f), 3.0f);

    // Equal positions: the later keyframe holds from there on, without interpolating across.
    auto jump = curve({{0, 0, 0}, {1, 5, 0}, {1, 9, 0}, {2, 9, 0}});
    EXPECT_FLOAT_EQ(jump->getValue(1.0f), 9.0f);
    // Just before the jump the curve is still heading for 5, so the second keyframe at 1 must not
    // pull it toward 9.
    EXPECT_LT(jump->getValue(0.999f), 5.01f);

    // A segment of at most 1e-4 holds its start value.
    auto tiny = curve({{0, 1, 0}, {0.0001f, 8, 0}});
    // Such a short segment is not interpolated, which avoids dividing by a length close to zero.
    EXPECT_FLOAT_EQ(tiny->getValue(0.00005f), 1.0f);

    lang::Ptr<TimelineDiscrete<int>> order(new TimelineDiscrete<int>);
    for (auto [position, value] : {std::pair{2.f, 1}, {1.f, 2}, {2.f, 3}, {0.f, 4}})
        order->addKeyframe({position, value});
    ASSERT_EQ(order->getKeyframeCount(), 4u);
    // Sorted by position the values are 4, 2, 1, 3. The two keyframes at position 2 keep the order
    // in which they were added, 1 before 3.
    const int expected[] = {4, 2, 1, 3};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(order->keyframes[i].value, expected[i]);
}

TEST(AnimationTimeline, GeneratedTangentsAreCyclic) {
    auto three = curve({{0, 0, 9}, {1, 10, 9}, {2, 0, 9}});
    three->generateTangents();
    // A tangent is half the difference of the two neighbours, wrapping at the ends: the first is
    // (10 - 0) / 2 = 5, the last (0 - 10) / 2 = -5. With two keyframes both neighbours are the
    // same one, which gives 0. Positions do not enter into it.
    EXPECT_FLOAT_EQ(three->keyframes[0].tangent, 5.0f);
    EXPECT_FLOAT_EQ(three->keyframes[1].tangent, 0.0f);
    EXPECT_FLOAT_EQ(three->keyframes[2].tangent, -5.0f);
    auto two = curve({{0, 0, 9}, {1, 10, 9}});
    two->generateTangents();
    EXPECT_FLOAT_EQ(two->keyframes[0].tangent, 0.0f);
    EXPECT_FLOAT_EQ(two->keyframes[1].tangent, 0.0f);

    lang::Ptr<Curve2> pairs(new Curve2);
    pairs->addKeyframe({0, {0, 0}, {}});
    pairs->addKeyframe({1, {2, 4}, {}});
    pairs->addKeyframe({2, {6, 8}, {}});
    pairs->generateTangents();
    // The same rule for each component: ((2, 4) - (6, 8)) / 2 = (-2, -2).
    EXPECT_EQ(pairs->keyframes[0].tangent, math::float2(-2, -2));
    EXPECT_EQ(pairs->keyframes[1].tangent, math::float2(3, 4));
}

TEST(AnimationTimeline, CurveStatesReportEveryStep) {
    Control control;
    auto ramp = curve({{0, 2, 0}, {1, 2, 0}});
    auto state = stateOf<Curve::StateType>(*ramp, control);
    EXPECT_FLOAT_EQ(state->value, 2.0f);
    EXPECT_FLOAT_EQ(state->change, 2.0f); // after a reset the change is the value
    EXPECT_TRUE(state->setTime(0.5f));    // the value stays, the step still counts
    EXPECT_FLOAT_EQ(state->change, 0.0f);

    // update follows the control's time and does nothing when it has not moved.
    control.time = 0.5f;
    // The state compares the control's time with its own, and both are 0.5 after the setTime
    // above.
    EXPECT_FALSE(state->update());
    control.time = 0.75f;
    EXPECT_TRUE(state->update());
    EXPECT_FLOAT_EQ(state->time, 0.75f);
    EXPECT_TRUE(state->advance(0.25f));
    EXPECT_FLOAT_EQ(state->time, 1.0f);
}

TEST(AnimationTimeline, HeldStatesReportKeyframeChanges) {
    Control control;
    lang::Ptr<TimelineDiscrete<std::string>> words(new TimelineDiscrete<std::string>);
    words->addKeyframe({0, "a"});
    words->addKeyframe({1, "a"});
    words->addKeyframe({2, "b"});
    auto state = stateOf<TimelineDiscrete<std::string>::StateType>(*words, control);
    // The result says whether another keyframe took over, so it must not be read as whether time
    // moved.
    EXPECT_FALSE(state->setTime(0.5f)); // same segment: no change, though the time moved
    EXPECT_FLOAT_EQ(state->time, 0.5f);
    EXPECT_TRUE(state->setTime(1.0f)); // another keyframe with an equal value
    EXPECT_TRUE(state->setTime(2.5f));
    EXPECT_EQ(state->value, "b");
    // For held values the change is the new value itself, since text has no difference to compute.
    EXPECT_EQ(state->change, "b");
    EXPECT_EQ(std::string(state->getType()), "DiscreteString");
    EXPECT_FLOAT_EQ(state->getStart(), 0.0f);
    EXPECT_FLOAT_EQ(state->getLength(), 2.0f);
}

TEST(AnimationTimeline, EmptyTimelinesStayPut) {
    Control control;
    lang::Ptr<TimelineStatic<math::float2>> empty(new TimelineStatic<math::float2>);
    EXPECT_EQ(empty->getValue(3.0f), math::float2(0, 0));
    auto state = stateOf<TimelineStatic<math::float2>::StateType>(*empty, control);
    control.time = 1.0f;
    EXPECT_FALSE(state->update());
    // The state's time stays at 0 although the control is at 1, so the second call sees the same
    // gap again and must also report nothing.
    EXPECT_FALSE(state->update());
    EXPECT_FLOAT_EQ(state->time, 0.0f);
    EXPECT_FLOAT_EQ(state->getEnd(), 0.0f);
    EXPECT_TRUE(empty->isStatic());
}

TEST(AnimationTimeline, RegistryAndCopies) {
    const char* names[] = {"CurveFloat",  "CurveFloat2",  "DiscreteInt", "DiscreteSprite", "DiscreteString",
                           "StaticFloat", "StaticFloat2", "StaticInt",   "StaticSprite",   "StaticString"};
    for (const char* name : names) {
        lang::Ptr<TimelineBase> timeline(TimelineBase::create(name));
        ASSERT_TRUE(timeline) << name;
        EXPECT_STREQ(timeline->getType(), name);
        EXPECT_EQ(timeline->usage, "<timeline_usage_not_set>");
        // The search at position 0 only tests for the prefix, so the expected answer follows from
        // the name. Being static is a matter of type here, as these timelines have no keyframes
        // yet.
        EXPECT_EQ(timeline->isStatic(), std::string(name).rfind("Static", 0) == 0) << name;
    }
    // Unknown names give null. The linear names belong to the JSON form alone, so code that reads
    // documents has to map them to a curve type first.
    EXPECT_FALSE(TimelineBase::create("LinearFloat"));
    EXPECT_FALSE(TimelineBase::create(""));

    auto source = curve({{1, 1, 0}, {0, 0, 0}});
    source->usage = "rotation";
    source->setAfter(TimelineBase::REPEAT);
    source->interpolation = &Curve::interpolateLinear;
    lang::Ptr<Curve> copy(static_cast<Curve*>(source->clone()));
    EXPECT_EQ(copy->usage, "rotation");
    EXPECT_EQ(copy->getAfter(), TimelineBase::REPEAT);
    EXPECT_EQ(copy->getKeyframeCount(), 2u);
    // A copy that fell back to Hermite would give 3 * 0.0625 - 2 * 0.015625 = 0.15625 here.
    EXPECT_FLOAT_EQ(copy->getValue(0.25f), 0.25f); // keeps linear interpolation
}

} // namespace
} // namespace game::animation
