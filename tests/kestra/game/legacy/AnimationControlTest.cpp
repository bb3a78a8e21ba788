/*
 * Drives an Animation by hand to check when its actions run, finish and stop, and what its targets
 * hear of it. The tests add actions with small clips, start them by name and step the clock with
 * update, so that the expected times follow from speed times delta. addAction and start give the
 * same Control for a name, which lets a test keep the pointer and read state, time and targetTime
 * between steps. Calls to targets go into a shared string log whose order is compared whole. The
 * last test uses a Control without an Animation, for its bookkeeping of playback states.
 */
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/Timeline.h"
#include "kestra/game/GameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game::animation {
namespace {

// A target that records what the interface asks of it.
class RecordingTarget : public Target {
public:
    // The log is borrowed, so it must outlive the calls made to the target. Several targets may
    // write to one log, which is how a test sees the order of calls across targets.
    explicit RecordingTarget(std::string name, std::vector<std::string>* log)
        : name(std::move(name)), log(log) {}
    const std::string& getName() const override { return name; }
    void startControl(Control* control) override { log->push_back(name + " start " + control->name); }
    void stopControl(Control* control) override { log->push_back(name + " stop " + control->name); }
    void apply(int reason) override { log->push_back(name + " apply " + std::to_string(reason)); }
    std::string name;
    std::vector<std::string>* log;
};

// A clip with one curve for "hero" ending at the given time.
lang::Ptr<Clip> clipOf(const std::string& name, float end, const std::string& usage = "translation") {
    lang::Ptr<Clip> clip(new Clip(name));
    // The timeline is handed to the clip as a bare pointer and not deleted here. Its last keyframe
    // sits at end, so an action with only this clip has that length: clipOf("c", 1.0f) makes a run
    // to the end arrive at time 1.
    auto* timeline = new TimelineCurve<float>;
    timeline->usage = usage;
    timeline->addKeyframe({0, 0, 0});
    timeline->addKeyframe({end, 1, 0});
    clip->addTimeline("hero", timeline);
    return clip;
}

TEST(AnimationControl, Lengths) {
    Animation animation;
    Control* none = animation.addAction("none", nullptr);
    EXPECT_FLOAT_EQ(none->getLength(), 0.0f);
    // The temporary Ptr is gone after this statement, so the action has to hold the clip itself
    // for the length below to be readable.
    Control* empty = animation.addAction("empty", lang::Ptr<Clip>(new Clip("c")).get());
    EXPECT_FLOAT_EQ(empty->getLength(), -99999.0f);

    // No clips: a run to the end is already there and never finishes.
    animation.start("none", START_TO_END);
    // The target time is the length, here 0, which equals the current time. Arrival needs a step
    // that reaches the target, so this action stays active until something stops it.
    EXPECT_EQ(none->state, RUNNING_TO_TARGET);
    EXPECT_FLOAT_EQ(none->targetTime, 0.0f);
    animation.update(1.0f);
    EXPECT_EQ(none->state, RUNNING_TO_TARGET);
    EXPECT_TRUE(animation.findActiveAction("none"));

    // Empty clips: the run goes backward toward -99999.
    animation.start("empty", START_TO_END);
    animation.update(0.5f);
    EXPECT_FLOAT_EQ(empty->time, -0.5f);
}

TEST(AnimationControl, RunToTheEndLandsExactly) {
    Animation animation;
    Control* action = animation.addAction("walk", clipOf("c", 1.0f).get());
    animation.start("walk", START_TO_END);
    // Speed is set after start and scales each delta: 0.3 * 2 gives 0.6. The second step would
    // give 1.2 but is cut to the target time 1.0.
    action->speed = 2.0f;
    animation.update(0.3f);
    EXPECT_FLOAT_EQ(action->time, 0.6f);
    animation.update(0.3f);
    EXPECT_FLOAT_EQ(action->time, 1.0f);
    EXPECT_EQ(action->state, FINISHED);
    // The action stays active as FINISHED after the arrival and is only stopped and dropped by the
    // following update.
    animation.update(0.3f);
    EXPECT_EQ(action->state, STOPPED);
    EXPECT_FALSE(animation.findActiveAction("walk"));

    // Negative speeds run on without end, or away from the target.
    Control* free = animation.addAction("free", clipOf("c", 1.0f).get());
    animation.start("free", START_FREE);
    free->speed = -1.0f;
    animation.update(5.0f);
    EXPECT_FLOAT_EQ(free->time, -5.0f);
    // The restart puts the time back to 0, so half a second at speed -1 gives -0.5. The target at
    // 1.0 is now behind the direction of travel and is not reached.
    animation.start("walk", START_TO_END)->speed = -1.0f;
    animation.update(0.5f);
    EXPECT_FLOAT_EQ(action->time, -0.5f);
}

TEST(AnimationControl, FinishedActionsStopOnLaterUpdates) {
    Animation animation;
    Control* a = animation.addAction("a", clipOf("c", 1.0f).get());
    Control* b = animation.addAction("b", clipOf("c", 1.0f).get());
    animation.start("a", START_TO_END);
    animation.start("b", START_TO_END);
    animation.update(2.0f);
    ASSERT_EQ(a->state, FINISHED);
    ASSERT_EQ(b->state, FINISHED);
    // a goes, b moves into its place and waits for the next update.
    animation.update(0.1f);
    EXPECT_EQ(a->state, STOPPED);
    EXPECT_EQ(b->state, FINISHED);
    // Removal shifts the list while update walks it, so of two neighbours that finished together
    // only the first goes in one pass. Code that waits for all actions to stop may need several
    // updates.
    ASSERT_EQ(animation.activeActions.size(), 1u);
    animation.update(0.1f);
    EXPECT_TRUE(animation.activeActions.empty());
}

TEST(AnimationControl, ArrivalRefreshesAndCallbacksRepeat) {
    Animation animation;
    std::vector<std::string> log;
    lang::Ptr<Target> target(new RecordingTarget("hero", &log));
    animation.addTarget(target.get());
    Control* action = animation.addAction("walk", clipOf("c", 1.0f).get());
    int arrivals = 0;
    struct Repeater {
        int* arrivals;
        // The handler rewinds the control from within the arrival. That leaves it running toward
        // the same target instead of finished, which makes the action loop.
        void finished(int code, Control* c) {
            EXPECT_EQ(code, 0);
            ++*arrivals;
            c->setTime(0.0f);
        }
    } repeater{&arrivals};
    // The delegate is bound to the address of the local repeater, which must therefore stay alive
    // for as long as updates can call it.
    action->onFinished = Control::FinishedDelegate(&repeater, &Repeater::finished);
    animation.start("walk", START_TO_END);
    // A start applies once before the target is told of the control and once after, with different
    // reasons, so a target must cope with an apply that comes before startControl.
    EXPECT_EQ(log, (std::vector<std::string>{"hero apply 2", "hero start walk", "hero apply 0"}));
    log.clear();
    animation.update(0.6f);
    EXPECT_TRUE(log.empty()); // update applies nothing by itself
    animation.update(0.6f);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"hero apply 4", "hero apply 2"}));
    EXPECT_EQ(action->state, RUNNING_TO_TARGET);
    // The handler set the time to 0 and the excess 0.2 of the last step is lost, so a full 1.0 is
    // needed to arrive again.
    animation.update(1.0f);
    EXPECT_EQ(arrivals, 2);
}

TEST(AnimationControl, StartsStopsAndTargets) {
    Animation animation;
    std::vector<std::string> log;
    animation.addAction("walk", clipOf("c", 1.0f).get());
    Control* walk = animation.start("walk", START_FREE);
    EXPECT_FALSE(animation.start("missing", START_FREE));
    animation.update(0.5f);
    EXPECT_EQ(animation.start("walk", START_FREE), walk);
    EXPECT_FLOAT_EQ(walk->time, 0.0f); // a restart
    EXPECT_EQ(animation.activeActions.size(), 1u);

    lang::Ptr<Target> a(new RecordingTarget("a", &log));
    lang::Ptr<Target> b(new RecordingTarget("b", &log));
    // A target added while an action runs is told of that action at once. The second call for the
    // same target leaves no trace in the log.
    animation.addTarget(a.get());
    animation.addTarget(a.get());
    animation.addTarget(b.get());
    EXPECT_EQ(animation.findTarget("b"), b.get());
    animation.removeTarget(a.get());
    EXPECT_EQ(animation.targets.size(), 1u);
    // Removing a target applies first and then stops its control, while stopping an action does it
    // the other way round. The log below fixes both orders.
    animation.stop("walk");
    EXPECT_EQ(log, (std::vector<std::string>{"a start walk", "a apply 0", "b start walk", "b apply 0",
                                             "a apply 1", "a stop walk", "b stop walk", "b apply 2"}));
    EXPECT_EQ(walk->state, STOPPED);
    EXPECT_TRUE(animation.activeActions.empty());
}

TEST(AnimationControl, ClipsOfActions) {
    Animation animation;
    Control* toEnd = animation.addAction("toEnd", clipOf("short", 1.0f).get());
    Control* toTime = animation.addAction("toTime", clipOf("short", 1.0f).get());
    animation.start("toEnd", START_TO_END);
    animation.start("toTime", START_TO_END);
    toTime->targetTime = 0.5f;
    // A longer clip moves the target only when the target was the old end: 1.0 follows to 3.0,
    // while 0.5 was chosen by hand and stays.
    toEnd->addClip(clipOf("long", 3.0f).get());
    toTime->addClip(clipOf("long", 3.0f).get());
    EXPECT_FLOAT_EQ(toEnd->targetTime, 3.0f);
    EXPECT_FLOAT_EQ(toTime->targetTime, 0.5f);

    // Adding an action of an existing name empties its clips, running or not.
    EXPECT_EQ(animation.addAction("toEnd", nullptr), toEnd);
    EXPECT_TRUE(toEnd->clips.empty());
    EXPECT_EQ(toEnd->state, RUNNING_TO_TARGET);

    test::LogCapture capture;
    lang::Ptr<Clip> clip = clipOf("c", 1.0f);
    auto* second = new TimelineCurve<float>;
    second->usage = "translation";
    clip->addTimeline("hero", second);
    ASSERT_EQ(clip->findTimelines("hero")->size(), 1u);
    // The rejected timeline is only compared by address here, because after the refusal the test
    // no longer relies on it being alive.
    EXPECT_NE((*clip->findTimelines("hero"))[0].get(), second);
    EXPECT_EQ(
        capture.messages,
        std::vector<std::string>{"Clip::add() - Error: Only one instance of usage allowed for each target."});
    EXPECT_FALSE(clip->findTimelines("Hero"));
}

TEST(AnimationControl, UninitializedActiveActionIsReported) {
    Animation animation;
    Control* action = animation.addAction("a", nullptr);
    animation.start("a", START_FREE);
    // The state is forced from outside after a proper start, which puts a control into the active
    // list in a state that update reports instead of advancing.
    action->state = UNINITIALIZED;
    test::LogCapture capture;
    animation.update(0.1f);
    EXPECT_EQ(capture.messages,
              std::vector<std::string>{"Animation::Update() - Uninitialized control found active."});
}

TEST(AnimationControl, PlaybackStatesPerTarget) {
    Control control;
    lang::Ptr<Clip> clip = clipOf("c", 1.0f);
    TimelineBase* timeline = (*clip->findTimelines("hero"))[0].get();
    std::vector<std::string> log;
    lang::Ptr<Target> a(new RecordingTarget("a", &log));
    StateBase* state = control.addState(a.get(), timeline);
    EXPECT_EQ(state->control, &control);
    // There is one state for each pair of target and timeline, so asking again returns the first
    // one instead of adding a second.
    EXPECT_EQ(control.addState(a.get(), timeline), state);
    control.removeState(a.get(), timeline);
    // Removing the last state also drops the target's entry, so the lookup gives null and not an
    // empty list.
    EXPECT_FALSE(control.findStates(a.get()));
    control.removeState(a.get(), timeline); // nothing left: nothing happens
}

} // namespace
} // namespace game::animation
