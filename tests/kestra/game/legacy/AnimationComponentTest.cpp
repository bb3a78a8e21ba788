/*
 * Tests the Animation component on a small scene read from JSON: how its actions move entities,
 * how targets are tied to entities by name and untied again, and what survives leaving the tree or
 * reading new data. The fixture links the scene under the root, and time advances through frame(),
 * which sends the update event to the animation system held by Host. Results are read from
 * transform matrices and from the component's targets and actions.
 */
#include "SceneFixture.h"
#include "game/legacy/Animation.h"
#include "game/legacy/AnimationSystemComponent.h"
#include "game/legacy/animation/Timeline.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// The hero goes from (0, 0) to (40, 20) in one second, so a frame of 0.25 s adds 10 to x and 5 to
// y.
const char* const SCENE = R"({"name": "scene",
  "comps": [{"type": "game::Animation", "data": {"version": "0.8", "actions": {"walk": {"clips": {"c": {"targets": {
      "hero": {"translation": {"type": "LinearFloat2", "keyframes": [[0, [0, 0]], [1, [40, 20]]]}},
      "": {"translation": {"type": "LinearFloat2", "keyframes": [[0, [7, 7]]]}}}}}}}}}],
  "children": [{"name": "hero"}, {"name": ""}]})";

class AnimationComponentTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Host may still hold the system from an earlier test in the same process, so it is added
        // only when absent.
        if (!Host::findSystem(AnimationSystemComponent::TYPE_NAME))
            Host::addSystem(AnimationSystemComponent::TYPE_NAME, new AnimationSystemComponent);
        system = Host::findSystem(AnimationSystemComponent::TYPE_NAME);
        scene = entity("scene");
        scene->loadFromJSON(util::JSON::parse(SCENE));
        link(root.get(), scene.get());
        // The cast is unchecked and relies on Animation being the first entry of "comps" in SCENE.
        animation = static_cast<Animation*>(scene->getComponents()[0].get());
    }
    void frame(float dt) { system->callEventHandlers(SystemComponent::updateEvent, dt); }
    float heroX() { return scene->find("hero")->getTransform().matrix.m[0][3]; }

    SystemComponent* system = nullptr;
    lang::Ptr<Entity> scene;
    Animation* animation = nullptr;
};

TEST_F(AnimationComponentTest, SceneDataMovesAnEntityOverFrames) {
    ASSERT_STREQ(animation->getTypeName(), "game::Animation");
    ASSERT_TRUE(animation->animation.findAction("walk"));
    EXPECT_TRUE(animation->animation.findTarget("hero"));
    EXPECT_FALSE(animation->animation.findTarget("")); // nameless entities get no target
    animation->animation.start("walk", animation::START_TO_END);
    // The fourth frame reaches the last keyframe at 1 s. The fifth runs past it and x stays at 40,
    // by which time the action is no longer among the active ones.
    const float expected[] = {10, 20, 30, 40, 40};
    for (float x : expected) {
        frame(0.25f);
        EXPECT_FLOAT_EQ(heroX(), x);
    }
    EXPECT_FLOAT_EQ(scene->find("hero")->getTransform().matrix.m[1][3], 20.0f);
    EXPECT_FALSE(animation->animation.findActiveAction("walk"));

    // Paused apply: the action advances, nothing is written.
    animation->animation.start("walk", animation::START_FREE);
    animation->applySuspended = 1;
    frame(0.5f);
    EXPECT_FLOAT_EQ(heroX(), 0.0f);
    animation->applySuspended = 0;
    // A frame of no length writes the value for the time already gone by: 40 * 0.5 = 20.
    frame(0.0f);
    EXPECT_FLOAT_EQ(heroX(), 20.0f);

    // The written data reads back into the same actions.
    util::JSON saved = animation->serialize();
    EXPECT_EQ(saved.at("actions")
                  .at("walk")
                  .at("clips")
                  .at("c")
                  .at("targets")
                  .at("hero")
                  .at("translation")
                  .at("type")
                  .getString(),
              "LinearFloat2");
}

TEST_F(AnimationComponentTest, EntitiesOfOneNameShareATarget) {
    animation->animation.start("walk", animation::START_FREE);
    Entity* first = scene->find("hero");
    const size_t bound = animation->animation.targets.size();
    lang::Ptr<Entity> second = entity("hero");
    link(scene.get(), second.get());
    auto* target = dynamic_cast<animation::EntityTarget*>(animation->animation.findTarget("hero"));
    ASSERT_TRUE(target);
    // The entity linked last takes over the target of that name, and the count stays the same
    // because no second target is made.
    EXPECT_EQ(target->getEntity(), second.get());
    EXPECT_EQ(animation->animation.targets.size(), bound);

    // The entity the target does not drive leaves without unbinding it.
    first->removeFromParent();
    pump();
    ASSERT_EQ(animation->animation.findTarget("hero"), target);
    frame(0.5f);
    EXPECT_FLOAT_EQ(second->getTransform().matrix.m[0][3], 20.0f);
    second->removeFromParent();
    pump();
    EXPECT_FALSE(animation->animation.findTarget("hero"));
}

TEST_F(AnimationComponentTest, HandlersAndActivation) {
    animation->animation.start("walk", animation::START_FREE);
    int calls = 0;
    struct Counter {
        int* calls;
        void apply(int, Entity*, animation::StateBase*) { ++*calls; }
    } counter{&calls};
    // Replacing a default handler re-binds the running actions with it.
    animation->addApplyHandler("default", "translation", animation::ApplyDelegate(&counter, &Counter::apply));
    frame(0.25f);
    // Only the hero has a target, hence one call for the frame. The replaced handler was what
    // wrote the transform, so x stays 0 where it would have been 10.
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(heroX(), 0.0f);
    // A name that no entity has and an empty delegate are both accepted without an exception.
    animation->addApplyHandler("nobody", "translation", {});

    // Leaving the tree releases the targets; the actions run on and bind new ones on return.
    scene->removeFromParent();
    pump();
    EXPECT_TRUE(animation->animation.targets.empty());
    ASSERT_TRUE(animation->animation.findActiveAction("walk"));
    link(root.get(), scene.get());
    EXPECT_TRUE(animation->animation.findTarget("hero"));

    // Reading the data again, while active, keeps one action, with the new clips.
    animation->deserialize(util::JSON::parse(
        R"({"actions": {"walk": {"clips": {"d": {"targets": {"x": {"rotation": {"type": "CurveFloat",
            "keyframes": [[0, 1]]}}}}}}}})"));
    EXPECT_EQ(animation->animation.actions.size(), 1u);
    // Clip "c" is gone and not merged with "d", which would have left two clips.
    ASSERT_EQ(animation->animation.findAction("walk")->clips.size(), 1u);
    EXPECT_EQ(animation->animation.findAction("walk")->clips[0]->getName(), "d");
}

} // namespace
} // namespace game::test
