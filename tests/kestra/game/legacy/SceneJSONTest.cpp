/*
 * Reads entities from JSON and compares the resulting tree, the order of component events and the
 * error texts with what is expected. loadFromJSON() sets the name, transform and components of the
 * entity at once, but child links wait for the event processor, so pump() has to run before a tree
 * is described. Probe components write their reading and activation to the journal, which shows
 * when each step happened.
 */
#include "SceneFixture.h"

#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/TagComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using game::Entity;
using game::Host;
using namespace game::test;
using lang::Ptr;
using Lines = std::vector<std::string>;

// Nothing reads the variable; its initializer is what matters, as it registers the factories
// before the tests run. The "test::Null" factory returns an empty pointer, which the reader must
// report just like an unknown type.
[[maybe_unused]] const bool g_probeRegistered = [] {
    Host::getComponentFactories()[Probe::TYPE_NAME] = [] { return Ptr<game::Component>(new Probe); };
    Host::getComponentFactories()["test::Null"] = [] { return Ptr<game::Component>(); };
    return true;
}();

class SceneJSONTest : public game::test::SceneTest {
protected:
    // The entity's name, translation, component labels and children, as one line per entity.
    static Lines describe(Entity* top) {
        Lines lines;
        // A parent's line comes before those of its children.
        top->visitSubtree([&](Entity* e) {
            std::string line = "'" + e->getName() + "'";
            const auto& m = e->getTransform().matrix.m;
            // The cast drops the fraction, so a translation of 48.9 shows as 48.
            line += " @" + std::to_string(int(m[0][3])) + "," + std::to_string(int(m[1][3]));
            for (const auto& c : e->getComponents())
                line.append(" ").append(game::test::labelOf(c.get()));
            lines.push_back(line);
        });
        return lines;
    }
};

TEST_F(SceneJSONTest, DescriptionsSetWhatTheyHoldAndIgnoreTheRest) {
    struct Case {
        const char* json;
        Lines tree;
    };
    // Values of the wrong kind are skipped without an error: a number as name, an object as comps,
    // a number as children, and a tm that is a string or does not have exactly two elements.
    const Case cases[] = {
        {"{}", {"'e' @5,6"}},
        {R"({"name": "scene", "tm": [120, 48.9], "other": true})", {"'scene' @120,48"}},
        {R"({"name": 4, "tm": [1], "comps": {}, "children": 3})", {"'e' @5,6"}},
        {R"({"tm": [1, 2, 3]})", {"'e' @5,6"}},
        {R"({"tm": "1,2", "comps": [{"type": "test::Probe"}, {"type": "test::Probe", "data": {"label": "b"}}]})",
         {"'e' @5,6 probe b"}},
        {R"({"children": [{"name": "a", "children": [{"tm": [1, 1]}]}, {"comps": [{"type": "game::TagComponent",
            "data": {"tag": "t"}}]}]})",
         {"'e' @5,6", "'a' @0,0", "'' @1,1", "'' @0,0 game::TagComponent"}},
    };
    for (const Case& c : cases) {
        Ptr<Entity> e = entity("e");
        // The offset (5, 6) tells an untouched transform from a loaded one, and from new children,
        // which start at 0,0.
        e->setTransform(math::Transform::flat(2, 0, 0, 2, 5, 6));
        e->loadFromJSON(util::JSON::parse(c.json));
        EXPECT_EQ(e->getFirstChild(), nullptr) << "children are linked by the processor";
        pump();
        EXPECT_EQ(describe(e.get()), c.tree) << c.json;
    }
}

TEST_F(SceneJSONTest, ATranslationReplacesTheWholeTransform) {
    Ptr<Entity> e = entity("e"), child = entity("c");
    link(e.get(), child.get());
    e->setTransform(math::Transform::flat(0, 1, 1, 0, 9, 9));
    EXPECT_EQ(child->getWorldTransform(), math::Transform::flat(0, 1, 1, 0, 9, 9));
    e->loadFromJSON(util::JSON::parse(R"({"tm": [3, 4]})"));
    // The axes swapped above are gone: tm supplies only the translation, and the rest becomes the
    // identity.
    EXPECT_EQ(e->getTransform(), math::Transform::flat(1, 0, 0, 1, 3, 4));
    // The child's own transform is the identity, so its world transform equals the parent's. It
    // follows at once, without a pump.
    EXPECT_EQ(child->getWorldTransform(), math::Transform::flat(1, 0, 0, 1, 3, 4));
}

TEST_F(SceneJSONTest, ComponentsActivateAtOnceOnlyInTheActiveTree) {
    const char* scene = R"({"comps": [{"type": "test::Probe", "data": {"label": "one"}},
                                      {"type": "test::Probe", "data": {"label": "two"}}],
                            "children": [{"name": "kid", "comps": [{"type": "test::Probe", "data": {"label": "k"}}]}]})";
    Ptr<Entity> active = entity("active");
    link(root.get(), active.get());
    journal().clear();
    active->loadFromJSON(util::JSON::parse(scene));
    // In the active tree each component is activated before the next one is read. The child is
    // read too, but its probe waits until the link is carried out.
    EXPECT_EQ(journal(), (Lines{"read one", "activate one", "read two", "activate two", "read k"}));
    journal().clear();
    pump();
    EXPECT_EQ(journal(), (Lines{"activate k"}));

    // Read into an entity that is itself still waiting to join: all of it activates in one update.
    Ptr<Entity> waiting = entity("scene");
    // Deliberately not pumped, so the entity is not yet part of the active tree while it is read.
    root->addChild(waiting.get());
    journal().clear();
    waiting->loadFromJSON(util::JSON::parse(scene));
    EXPECT_EQ(journal(), (Lines{"read one", "read two", "read k"}));
    journal().clear();
    pump();
    EXPECT_EQ(journal(), (Lines{"activate one", "activate two", "activate k"}));
}

TEST_F(SceneJSONTest, BadDescriptionsFailWithTheirErrorsAndKeepWhatWasDone) {
    struct Case {
        const char* json;
        std::string error;
        Lines tree; // after the processor ran
    };
    // Loading stops at the first error and undoes nothing. In the first case the name is kept, but
    // no part of tm is applied. A component whose data is bad stays, because it is added before
    // its data is read. Of three children with a bad second one, a and b remain and c is never
    // created.
    const Case cases[] = {
        {R"({"name": "n", "tm": [1, "2"]})", "Expected type: Number, got: String", {"'n' @0,0"}},
        {R"({"tm": [null, 2]})", "Expected type: Number, got: Null", {"'e' @0,0"}},
        {R"({"comps": [{"type": "test::Probe"}, {"type": "no::Such"}, {"type": "test::Probe"}]})",
         "Failed to find component: \"no::Such\"",
         {"'e' @0,0 probe"}},
        {R"({"comps": [{"type": "test::Null"}]})", "Failed to find component: \"test::Null\"", {"'e' @0,0"}},
        {R"({"comps": [5]})", "Expected type: Object, got: Number", {"'e' @0,0"}},
        {R"({"comps": [{}]})", "Key \"type\" not found", {"'e' @0,0"}},
        {R"({"comps": [{"type": ["test::Probe"]}]})", "Expected type: String, got: Array", {"'e' @0,0"}},
        {R"({"comps": [{"type": "test::Probe", "data": [1]}]})",
         "Expected type: Object, got: Array",
         {"'e' @0,0 probe"}},
        {R"({"comps": [{"type": "test::Probe", "data": {"DynamicProperties": {"p": {}}}}]})",
         "Key \"type\" not found",
         {"'e' @0,0 probe"}},
        {R"({"children": [{"name": "a"}, {"name": "b", "comps": [{"type": "x"}]}, {"name": "c"}]})",
         "Failed to find component: \"x\"",
         {"'e' @0,0", "'a' @0,0", "'b' @0,0"}},
    };
    for (const Case& c : cases) {
        Ptr<Entity> e = entity("e");
        EXPECT_EQ(thrown([&] { e->loadFromJSON(util::JSON::parse(c.json)); }), c.error) << c.json;
        // Links queued before the error still have to be carried out, so the processor runs after
        // a failure as well.
        pump();
        EXPECT_EQ(describe(e.get()), c.tree) << c.json;
    }
}

TEST_F(SceneJSONTest, DamagedTextNeverCrashesTheReader) {
    const std::string scene = R"({"name": "s", "tm": [1, 2], "comps": [{"type": "game::TagComponent",
        "data": {"tag": "t", "DynamicProperties": {"d": {"type": "float"}}}}, {"type": "game::EntityEventComponent"}],
        "children": [{"name": "c", "children": [{"tm": [3, 4]}]}]})";
    Ptr<Entity> holder = entity("holder");
    link(root.get(), holder.get());
    const int failures = feedDamaged(scene, [&](const std::string& text) {
        Ptr<Entity> e = entity("scene");
        holder->addChild(e.get());
        // Cleans up even when parsing or loading throws. The first pump finishes the queued links,
        // then the entity is removed and the second pump carries that out. Declared after e, the
        // guard is destroyed before it, so its plain pointer stays valid.
        struct Unlink {
            Entity* e;
            ~Unlink() {
                pump();
                e->removeFromParent();
                pump();
            }
        } unlink{e.get()};
        e->loadFromJSON(util::JSON::parse(text));
    });
    // Makes sure that some of the damaged texts really took the error path.
    EXPECT_GT(failures, 0);
    // The two left are the root and the holder.
    EXPECT_EQ(Host::getHierarchy().getEntities().size(), 2u) << "every scene left the tree again";
}

TEST_F(SceneJSONTest, DeeplyNestedChildrenAreReadWithoutRecursion) {
    // Deep enough to overflow the stack of a recursive reader; each link climbs to the root, so the
    // time grows with the square of the depth.
    constexpr int DEPTH = 20000;
    // A depth of 2 would read {"children": [{"children": [{}]}]}: the innermost braces are one
    // more entity, so there are DEPTH links below the top one.
    std::string text;
    for (int i = 0; i < DEPTH; ++i)
        text += R"({"children": [)";
    text += "{}";
    for (int i = 0; i < DEPTH; ++i)
        text += "]}";
    Ptr<Entity> e = entity("deep");
    e->loadFromJSON(util::JSON::parse(text));
    pump();
    int depth = 0;
    // Each entity has at most one child, so following the first child counts every level, again
    // without recursion.
    for (Entity* x = e.get(); x->getFirstChild(); x = x->getFirstChild())
        ++depth;
    EXPECT_EQ(depth, DEPTH);
}

} // namespace
