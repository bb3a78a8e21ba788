/*
 * Checks how running actions change a real entity through an EntityTarget: its transform, its
 * sprite and handlers set by the test. Starting an action adds a playback state to the binding of
 * its usage, the newest state drives that usage, and an apply handler writes the value to the
 * entity. Stage wires these parts together, and its frame helper steps time and then applies, in
 * that order. Since handlers are picked by usage name and values are typed by timeline, the tests
 * also cover usages without a handler and values of an unexpected type.
 */
#include "game/Sprite.h"
#include "game/legacy/Entity.h"
#include "game/legacy/SpriteComponent.h"
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/EntityTarget.h"
#include "game/legacy/animation/Timeline.h"
#include "kestra/game/GameTestSupport.h"
#include "lang/event/EventProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace game::animation {
namespace {

// An animation interface with one entity target for "hero".
struct Stage {
    // The target is given the address of defaults, so the handlers are filled in first. Members
    // are destroyed in reverse order, which takes the animation down before the target, and the
    // target before the entity and the handlers it points to.
    Stage() : entity(new Entity("hero")) {
        EntityTarget::addDefaultApplyHandlers(defaults);
        target = new EntityTarget(entity.get(), &defaults);
        animation.addTarget(target.get());
    }
    // An action whose clip holds the timeline for "hero".
    Control* action(const std::string& name, TimelineBase* timeline) {
        // Calling this again with a name in use gives the same action a new clip in place of the
        // old one. The new timeline takes effect with the next start.
        lang::Ptr<Clip> clip(new Clip(name));
        clip->addTimeline("hero", timeline);
        return animation.addAction(name, clip.get());
    }
    // Three rows by four columns, with the x translation in [0][3]. Columns 0 and 1 carry the
    // rotated and scaled x and y axes.
    const float (&m() const)[3][4] { return entity->getTransform().matrix.m; }

    std::vector<ApplyHandler> defaults;
    lang::Ptr<Entity> entity;
    lang::Ptr<EntityTarget> target;
    Animation animation;
};

template <class T> TimelineStatic<T>* fixed(const std::string& usage, T value) {
    auto* timeline = new TimelineStatic<T>;
    timeline->usage = usage;
    // A single keyframe at 0 makes the value the same at any time, so the tests need not care how
    // far the action has run.
    timeline->addKeyframe({0, value});
    return timeline;
}

TimelineCurve<math::float2>* slide(float fromX, float toX) {
    auto* timeline = new TimelineCurve<math::float2>;
    timeline->usage = "translation";
    // Linear interpolation keeps the expected x simple: slide(100, 200) gives 150 at time 0.5. The
    // empty tangents play no part in it.
    timeline->interpolation = &TimelineCurve<math::float2>::interpolateLinear;
    timeline->addKeyframe({0, {fromX, 0}, {}});
    timeline->addKeyframe({1, {toX, 0}, {}});
    return timeline;
}

void frame(Animation& animation, float dt) {
    // update alone moves time and leaves the entity as it was, so without the second call a test
    // would read the values of the previous frame.
    animation.update(dt);
    animation.updateTargets(APPLY_FRAME);
}

TEST(AnimationEntityTarget, LaterActionsDriveAUsageUntilTheyStop) {
    Stage stage;
    stage.action("low", slide(0, 10));
    stage.action("high", slide(100, 200));
    stage.animation.start("low", START_FREE);
    frame(stage.animation, 0.5f);
    EXPECT_FLOAT_EQ(stage.m()[0][3], 5.0f);
    stage.animation.start("high", START_FREE);
    frame(stage.animation, 0.5f);
    // Both actions moved on, low to 1.0 and high to 0.5. Only high is visible, since it started
    // later: 100 + 0.5 * 100 = 150.
    EXPECT_FLOAT_EQ(stage.m()[0][3], 150.0f);
    ASSERT_EQ(stage.target->getBindings().size(), 1u);
    EXPECT_EQ(stage.target->getBindings()[0].states.size(), 2u);

    // Restarting moves the action's own state to the top without a second one.
    stage.animation.start("low", START_FREE);
    EXPECT_EQ(stage.target->getBindings()[0].states.size(), 2u);
    // The start itself applies the value at time 0, so no frame is needed before x reads 0.
    EXPECT_FLOAT_EQ(stage.m()[0][3], 0.0f);
    stage.animation.stop("low");
    // The stop re-applies what is uncovered.
    EXPECT_FLOAT_EQ(stage.m()[0][3], 150.0f);
    stage.animation.stop("high");
    EXPECT_TRUE(stage.target->getBindings().empty());
}

TEST(AnimationEntityTarget, StaticBindingsApplyOnlyOutsideFrames) {
    Stage stage;
    std::vector<int> reasons;
    struct Recorder {
        std::vector<int>* reasons;
        void apply(int reason, Entity*, StateBase*) { reasons->push_back(reason); }
    } recorder{&reasons};
    stage.target->setApplyHandler("layer", ApplyDelegate(&recorder, &Recorder::apply));
    Control* action = stage.action("a", fixed<int>("layer", 3));
    stage.animation.start("a", START_FREE);
    frame(stage.animation, 0.1f);
    action->setTime(0.5f);
    stage.animation.updateTargets(APPLY_REFRESH);
    stage.animation.stop("a");
    // The start, the time change and the refresh each reach the handler once. The frame in between
    // adds nothing because the timeline is static, and neither does the stop, as no other state of
    // this usage is left to apply.
    EXPECT_EQ(reasons, (std::vector<int>{APPLY_STARTED, APPLY_TIME_SET, APPLY_REFRESH}));

    // A paused action's curve is not re-applied by frames.
    Control* moving = stage.action("m", slide(0, 10));
    stage.animation.start("m", START_FREE);
    frame(stage.animation, 0.5f);
    // With the state set to STOPPED the time stays at 0.5. The transform is then reset so that a
    // stray apply would show up as 5 instead of 0.
    moving->state = STOPPED;
    stage.entity->setTransform(math::Transform());
    frame(stage.animation, 0.5f);
    EXPECT_FLOAT_EQ(stage.m()[0][3], 0.0f);
}

TEST(AnimationEntityTarget, RotationKeepsScaleAndZeroScaleComesBack) {
    Stage stage;
    const float quarter = static_cast<float>(M_PI / 2);
    stage.action("scale", fixed<math::float2>("scale", {2, 3}));
    stage.animation.start("scale", START_FREE);
    stage.action("turn", fixed<float>("rotation", quarter));
    stage.animation.start("turn", START_FREE);
    // A quarter turn after scale {2, 3} puts the x axis at (0, 2) and the y axis at (-3, 0). The
    // tolerance is there because the cosine of a float quarter turn is not exactly 0.
    EXPECT_NEAR(stage.m()[0][0], 0.0f, 1e-6);
    EXPECT_NEAR(stage.m()[1][0], 2.0f, 1e-6);
    EXPECT_NEAR(stage.m()[0][1], -3.0f, 1e-6);
    EXPECT_NEAR(stage.m()[1][1], 0.0f, 1e-6);

    // Scale after rotation keeps the rotation.
    stage.action("scale", fixed<math::float2>("scale", {1, 1}));
    stage.animation.start("scale", START_FREE);
    EXPECT_NEAR(stage.m()[1][0], 1.0f, 1e-6);
    EXPECT_NEAR(stage.m()[0][1], -1.0f, 1e-6);

    stage.animation.stop("turn");
    // Axes of length 0 hold no direction, so there is no rotation left to keep. The next scale {4,
    // 5} therefore lands on the diagonal, with 0 in [1][0].
    stage.action("scale", fixed<math::float2>("scale", {0, 0}));
    stage.animation.start("scale", START_FREE);
    EXPECT_FLOAT_EQ(stage.m()[0][0], 0.0f);
    EXPECT_FLOAT_EQ(stage.m()[1][1], 0.0f);
    stage.action("scale", fixed<math::float2>("scale", {4, 5}));
    stage.animation.start("scale", START_FREE);
    EXPECT_FLOAT_EQ(stage.m()[0][0], 4.0f);
    EXPECT_FLOAT_EQ(stage.m()[1][1], 5.0f);
    EXPECT_FLOAT_EQ(stage.m()[1][0], 0.0f);
}

TEST(AnimationEntityTarget, MissingHandlersAndWrongTypes) {
    Stage stage;
    test::LogCapture capture;
    stage.action("a", fixed<int>("glow", 1));
    stage.animation.start("a", START_FREE);
    // A usage without a handler gets no binding, so later applies have nothing to do for it and
    // the two messages come only from the start.
    EXPECT_EQ(capture.messages,
              (std::vector<std::string>{
                  "EntityTarget::findApplyHandler( 'glow' ) - No apply handler found for usage 'glow'.",
                  "EntityTarget::startControl( 'a' ) - No ApplyDelegate found for usage 'glow'."}));
    EXPECT_TRUE(stage.target->getBindings().empty());
    capture.messages.clear();

    // A sprite usage of an int timeline warns at each apply and leaves the sprite alone.
    lang::Ptr<SpriteComponent> sprite(new SpriteComponent);
    stage.entity->addComponent(sprite.get());
    lang::event::EventProcessor::getDefault()->update(0);
    stage.action("b", fixed<int>("sprite", 1));
    stage.animation.start("b", START_FREE);
    stage.animation.updateTargets(APPLY_REFRESH);
    // Two equal messages: one from the apply at the start, one from the refresh.
    EXPECT_EQ(capture.messages,
              std::vector<std::string>(
                  2, "Usage 'sprite' of timeline type 'DiscreteInt' is no longer supported\n"));
    EXPECT_EQ(sprite->getSprite(), nullptr);

    // Values of another type than the handler expects are ignored.
    stage.action("c", fixed<int>("translation", 9));
    stage.animation.start("c", START_FREE);
    EXPECT_FLOAT_EQ(stage.m()[0][3], 0.0f);

    lang::Ptr<Sprite> look(new Sprite(nullptr, "look", 0, 0, 2, 2, 0, 0, 0));
    stage.action("d", fixed<Sprite*>("sprite", look.get()));
    // Action b still runs on the same usage, but d started later and so drives the sprite.
    stage.animation.start("d", START_FREE);
    EXPECT_EQ(sprite->getSprite(), look.get());
}

TEST(AnimationEntityTarget, EntitiesAndHandlers) {
    Stage stage;
    int applied = 0;
    struct Counter {
        int* applied;
        void apply(int, Entity*, StateBase*) { ++*applied; }
    } counter{&applied};
    stage.target->setApplyHandler("translation", ApplyDelegate(&counter, &Counter::apply));
    stage.action("a", slide(0, 1));
    stage.animation.start("a", START_FREE);
    // The later checks count from here, which keeps them independent of how many applies a start
    // makes.
    const int afterStart = applied;
    // Setting the entity that is already set applies nothing. A different entity gets the running
    // values at once, hence one more call below.
    stage.target->setEntity(stage.entity.get());
    EXPECT_EQ(applied, afterStart);

    // The target keeps its name; clips are looked up under the entity's current one.
    lang::Ptr<Entity> other(new Entity("other"));
    stage.target->setEntity(other.get());
    EXPECT_EQ(stage.target->getName(), "other");
    EXPECT_EQ(applied, afterStart + 1);
    // Without an entity the refresh does not reach the handler, so handlers need not expect a null
    // entity from this path.
    stage.target->setEntity(nullptr);
    stage.animation.updateTargets(APPLY_REFRESH);
    EXPECT_EQ(applied, afterStart + 1);
}

TEST(AnimationEntityTarget, EventUsageCallsOnlyCallbackStates) {
    // Derives from a normal state and from CallbackState. applyEvent is passed a StateBase and
    // tells by the second base whether there is a callback to call.
    struct Ping : State<int, TimelineStatic<int>, unsigned int>, CallbackState {
        using State::State;
        const Callback& getCallback() const override { return callback; }
        Callback callback;
    };
    lang::Ptr<TimelineStatic<int>> timeline(new TimelineStatic<int>);
    Ping ping(timeline.get());
    int calls = 0;
    struct Listener {
        int* calls;
        void heard(Entity*, StateBase*) { ++*calls; }
    } listener{&calls};
    ping.callback = CallbackState::Callback(&listener, &Listener::heard);
    lang::Ptr<Entity> entity(new Entity("e"));
    EntityTarget::applyEvent(APPLY_REFRESH, entity.get(), &ping);
    EXPECT_EQ(calls, 1);
    // The same timeline and value type but without the CallbackState base, so the event is passed
    // over and the count stays at 1.
    TimelineStatic<int>::StateType plain(timeline.get());
    EntityTarget::applyEvent(APPLY_REFRESH, entity.get(), &plain);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace game::animation
