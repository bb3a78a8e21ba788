/*
 * Tests the entity tree: linking and unlinking, activation of components, the flat hierarchy list,
 * world transforms and replacement of the root. Most changes are queued and take effect when the
 * event processor runs, so the tests call pump(), or link(), which has finished the change when it
 * returns. Components are active only while their entity hangs below the host's root, and the
 * hierarchy list holds exactly that tree in pre-order with an index per entity. The order of
 * leaving and joining is read from the journal shared with the probes and event watches.
 */
#include "SceneFixture.h"

#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/EntityHierarchy.h"
#include "math/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using game::Entity;
using game::Host;
using namespace game::test;
using lang::Ptr;
using Lines = std::vector<std::string>;

class EntityTest : public game::test::SceneTest {
protected:
    // A probe labelled like its entity, added the deferred way.
    static Ptr<Probe> probeOn(Entity* e) {
        Ptr<Probe> probe(new Probe(e->getName()));
        e->addComponent(probe.get());
        return probe;
    }
    // Returns the child names in order and checks the links on the way, so a comparison of names
    // also covers the parent and both sibling pointers.
    static std::vector<std::string> childrenOf(Entity* e) {
        std::vector<std::string> names;
        for (Entity* c = e->getFirstChild(); c; c = c->getNextSibling()) {
            EXPECT_EQ(c->getParent(), e);
            // The first child has no previous sibling and must be the parent's first child. Any
            // later one must be the next sibling of its own previous sibling.
            EXPECT_EQ(c->getPrevSibling() ? c->getPrevSibling()->getNextSibling() : e->getFirstChild(), c);
            names.push_back(c->getName());
        }
        return names;
    }
};

TEST_F(EntityTest, ChildrenAreLinkedAndActivatedWhenTheProcessorRuns) {
    Ptr<Entity> a = entity("a");
    Ptr<Probe> probe = probeOn(a.get());
    root->addChild(a.get());
    // addChild only queues the link, so nothing has changed yet, even though the call has
    // returned.
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_FALSE(probe->isActive());
    EXPECT_EQ(probe->getEntity(), a.get()) << "the entity is set at once";
    pump();
    EXPECT_EQ(a->getParent(), root.get());
    EXPECT_EQ(a->getRoot(), root.get());
    EXPECT_TRUE(probe->isActive());
    EXPECT_EQ(journal(), (Lines{"activate a"}));
}

TEST_F(EntityTest, ComponentsOutsideTheActiveTreeWaitForItToJoin) {
    Ptr<Entity> detached = entity("d"), child = entity("c");
    Ptr<Probe> probe = probeOn(child.get());
    link(detached.get(), child.get());
    EXPECT_FALSE(probe->isActive());
    // Linking below an entity outside the tree works, but does not list or activate anything: the
    // root is still the only entry.
    EXPECT_TRUE(Host::getHierarchy().getEntities().size() == 1u);
    // Joining takes the whole subtree along, so the grandchild's component becomes active as well.
    link(root.get(), detached.get());
    EXPECT_TRUE(probe->isActive());
    EXPECT_EQ(hierarchyNames(), (Lines{"root@0", "d@1", "c@2"}));
}

TEST_F(EntityTest, InsertionBeforeASiblingAndAppending) {
    Ptr<Entity> f = entity("f"), n = entity("n"), m = entity("m"), l = entity("l");
    link(root.get(), f.get());
    // The second argument is the sibling to insert in front of; without it the child goes to the
    // end. The steps give f, then n f, then n f l, then n m f l, so the queued calls must be
    // carried out in the order they were made.
    root->addChild(n.get(), f.get());
    root->addChild(l.get());
    root->addChild(m.get(), f.get());
    pump();
    EXPECT_EQ(childrenOf(root.get()), (Lines{"n", "m", "f", "l"}));
    EXPECT_EQ(n->getPrevSibling(), nullptr);
    EXPECT_EQ(f->getPrevSibling(), m.get());
    EXPECT_EQ(hierarchyNames(), (Lines{"root@0", "n@1", "m@2", "f@3", "l@4"}));
}

TEST_F(EntityTest, MovingBetweenParentsLeavesAndRejoinsWithinOneUpdate) {
    Ptr<Entity> p1 = entity("p1"), p2 = entity("p2"), x = entity("x"), y = entity("y");
    for (Entity* e : {p1.get(), p2.get()})
        root->addChild(e);
    p1->addChild(x.get());
    p1->addChild(y.get());
    Ptr<Probe> probe = probeOn(x.get());
    pump();
    // Installed after the first pump, so the watch reports the move and not the building of the
    // tree.
    game::test::EventWatch watch(root.get());
    journal().clear();
    x->setParent(p2.get());
    pump();
    EXPECT_EQ(childrenOf(p1.get()), (Lines{"y"}));
    EXPECT_EQ(childrenOf(p2.get()), (Lines{"x"}));
    // With x gone, y is the first child, and its back link must be cleared or it would still point
    // at x.
    EXPECT_EQ(y->getPrevSibling(), nullptr);
    // A move is a full leave followed by a full join. Handlers hear of the component's removal
    // before the component itself leaves, and of its addition only after it was activated.
    EXPECT_EQ(journal(),
              (Lines{"component - x", "leave x", "entity - x", "entity + x", "activate x", "component + x"}));
    // Indices follow the move: y goes from 3 to 2, p2 from 4 to 3, and x is listed again behind
    // its new parent at 4.
    EXPECT_EQ(hierarchyNames(), (Lines{"root@0", "p1@1", "y@2", "p2@3", "x@4"}));
}

TEST_F(EntityTest, TheHierarchyOrderIsThePreOrderOfTheActiveTree) {
    Ptr<Entity> a = entity("A"), a1 = entity("A1"), a2 = entity("A2"), b = entity("B"), a3 = entity("A3");
    a->addChild(a1.get());
    a->addChild(a2.get());
    root->addChild(a.get());
    root->addChild(b.get());
    pump();
    EXPECT_EQ(hierarchyNames(), (Lines{"root@0", "A@1", "A1@2", "A2@3", "B@4"}));
    link(a.get(), a3.get());
    // A3 goes behind the last entry of A's subtree, not to the end of the list, which pushes B
    // from 4 to 5.
    EXPECT_EQ(hierarchyNames(), (Lines{"root@0", "A@1", "A1@2", "A2@3", "A3@4", "B@5"}));
    a->removeFromParent();
    pump();
    EXPECT_EQ(hierarchyNames(), (Lines{"root@0", "B@1"}));
    // The index is not reset on leaving, so it says nothing about whether the entity is still
    // listed.
    EXPECT_EQ(a2->getHierarchyIndex(), 3u) << "an entity that left keeps its last index";
}

// Records the calls in order, with the sign telling an addition from a removal.
struct CountingListener : game::EntityHierarchyListener {
    void onEntityAdded(Entity* e) override { lines.push_back("+" + e->getName()); }
    void onEntityRemoved(Entity* e) override { lines.push_back("-" + e->getName()); }
    Lines lines;
};

TEST_F(EntityTest, HierarchyListenersHearOfEachChange) {
    CountingListener listener;
    // The hierarchy is given the address of a local object, so the listener must be taken off
    // again before the test returns.
    Host::getHierarchy().addListener(&listener);
    Ptr<Entity> a = entity("a"), stranger = entity("s");
    link(root.get(), a.get());
    Host::getHierarchy().remove(stranger.get());
    a->removeFromParent();
    pump();
    Host::getHierarchy().removeListener(&listener);
    EXPECT_EQ(listener.lines, (Lines{"+a", "-a"})) << "an unlisted entity is not reported";
}

TEST_F(EntityTest, FindWalksThePreOrderFromTheEntityItself) {
    Ptr<Entity> a = entity("x"), b = entity("x"), c = entity("c");
    a->addChild(c.get());
    root->addChild(a.get());
    root->addChild(b.get());
    pump();
    EXPECT_EQ(root->find("root"), root.get());
    // Both a and b are named "x". The search visits a first because it was added first.
    EXPECT_EQ(root->find("x"), a.get());
    // The search covers the entity and what lies below it. The entity c is under the other "x", so
    // it is not found from here.
    EXPECT_EQ(b->find("c"), nullptr);
    EXPECT_EQ(root->find("c"), c.get());
}

TEST_F(EntityTest, WorldTransformsAreComposedWhenRead) {
    Ptr<Entity> a = entity("a"), b = entity("b");
    a->setTransform(math::Transform::flat(2, 0, 0, 2, 10, 0));
    b->setTransform(math::Transform::flat(1, 0, 0, 1, 1, 1));
    a->addChild(b.get());
    root->addChild(a.get());
    pump();
    // The parent scales by 2 and moves by (10, 0), so the child's offset (1, 1) ends up at 2 * 1 +
    // 10 = 12 and 2 * 1 + 0 = 2.
    EXPECT_EQ(b->getWorldTransform(), math::Transform::flat(2, 0, 0, 2, 12, 2));
    a->setTransform(math::Transform::flat(1, 0, 0, 1, 5, 5));
    // There is no pump() since the parent changed: a read must notice the new parent transform by
    // itself, here 5 + 1 = 6 on both axes.
    EXPECT_EQ(b->getWorldTransform(), math::Transform::flat(1, 0, 0, 1, 6, 6));
    EXPECT_EQ(a->getWorldTransform(), math::Transform::flat(1, 0, 0, 1, 5, 5));

    // A 2D child of a 3D parent takes the parent's 2D part only.
    math::float3x4 m(1.0f);
    // These two entries lie in the third column and the third row, which a 2D child ignores. Only
    // the x offset of 3 carries over, so the child is at (3 + 1, 0 + 1) = (4, 1).
    m.m[0][2] = 7;
    m.m[2][3] = 9;
    m.m[0][3] = 3;
    a->setTransform(math::Transform(m, 1));
    const math::Transform& world = b->getWorldTransform();
    EXPECT_EQ(world.is3D, 0);
    EXPECT_EQ(world, math::Transform::flat(1, 0, 0, 1, 4, 1));
}

TEST_F(EntityTest, RemovingTheRootFromItsParentDeactivatesItsTree) {
    Ptr<Entity> a = entity("a");
    Ptr<Probe> top = probeOn(root.get()), below = probeOn(a.get());
    link(root.get(), a.get());
    journal().clear();
    // The root has no parent to be unlinked from, yet the call still takes its tree out of the
    // hierarchy. The host goes on naming it as the root entity.
    root->removeFromParent();
    pump();
    EXPECT_EQ(Host::getRootEntity(), root.get());
    EXPECT_FALSE(top->isActive());
    EXPECT_FALSE(below->isActive());
    EXPECT_TRUE(Host::getHierarchy().getEntities().empty());
    // A child leaves before its parent.
    EXPECT_EQ(journal(), (Lines{"leave a", "leave root"}));
}

TEST_F(EntityTest, ReplacingTheRootDetachesTheOldTreeBeforeTheNewOneAttaches) {
    const std::string system = "EntityTest.ReplacingTheRoot";
    // The name is written out with the test's own name because the registry keeps the system after
    // the test has ended.
    Host::addSystem(system, new game::test::ProbeSystem("S"));
    Ptr<Entity> a = entity("a"), other = entity("other"), b = entity("b");
    std::vector<Ptr<Probe>> probes;
    for (Entity* e : {root.get(), a.get(), other.get(), b.get()}) {
        probes.emplace_back(new Probe(e->getName(), {system.c_str()}));
        e->addComponent(probes.back().get());
    }
    link(root.get(), a.get());
    // The second tree is complete but inactive until it becomes the root, so its probes have not
    // attached to the system yet.
    link(other.get(), b.get());
    journal().clear();
    Host::setRootEntity(other.get());
    auto id = [&](size_t i) { return std::to_string(probes[i]->getId()); };
    // The old tree leaves from the bottom up, and its components have detached before the first
    // component of the new tree attaches, so the shared system does not hold parts of both trees.
    // The numbers are positions in probes: root, a, other, b.
    EXPECT_EQ(journal(), (Lines{"leave a", "leave root", "S - " + id(1), "S - " + id(0), "S + " + id(2),
                                "activate other", "S + " + id(3), "activate b"}));
    EXPECT_EQ(hierarchyNames(), (Lines{"other@0", "b@1"}));
    // A null root is allowed and leaves no active tree behind.
    Host::setRootEntity(nullptr);
    EXPECT_EQ(Host::getRootEntity(), nullptr);
    EXPECT_TRUE(Host::getHierarchy().getEntities().empty());
    EXPECT_FALSE(probes[3]->isActive());
}

TEST_F(EntityTest, AnActiveEventComponentIsNotActivatedAgain) {
    Ptr<Entity> a = entity("a");
    link(root.get(), a.get());
    // The entity had no event component, so asking for it creates one. As the entity is in the
    // active tree, it must be active at once; later calls return the same object.
    game::EntityEventComponent* events = a->getEventComponent();
    EXPECT_TRUE(events->isActive()) << "made for an entity of the active tree";
    EXPECT_EQ(a->getEventComponent(), events);
    struct CountingEvents : game::EntityEventComponent {
        void onActivate() override { journal().push_back("events activated"); }
    };
    Ptr<Entity> b = entity("b");
    Ptr<CountingEvents> second(new CountingEvents);
    second->setEntity(b.get());
    b->addComponent(second.get());
    pump();
    // Activated by hand while b is still outside the tree, so that joining meets a component that
    // is active already. The line this writes is cleared next.
    second->activate();
    journal().clear();
    link(a.get(), b.get());
    EXPECT_TRUE(journal().empty());
}

TEST_F(EntityTest, ComponentsRemovedFromTheActiveTreeAreDeactivated) {
    Ptr<Entity> a = entity("a");
    Ptr<Probe> probe = probeOn(a.get());
    link(root.get(), a.get());
    journal().clear();
    // The removal event is queued directly with the types it carries, an entity pointer and a
    // pointer to the component base, hence the explicit conversion of the probe. The local pointer
    // keeps the probe alive for the checks after it was removed.
    lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, Entity::removeComponentEvent, a,
                                                       Ptr<game::Component>(probe.get()));
    pump();
    EXPECT_FALSE(probe->isActive());
    EXPECT_TRUE(a->getComponents().empty());
    EXPECT_EQ(journal(), (Lines{"leave a"}));
}

TEST_F(EntityTest, ImpossibleLinksAreRefused) {
    Ptr<Entity> a = entity("a"), b = entity("b"), c = entity("c"), stranger = entity("s");
    link(root.get(), a.get());
    link(a.get(), b.get());
    // A null parent is refused by the call itself. The other links are only queued, so their
    // errors come out of pump().
    EXPECT_EQ(thrown([&] { c->setParent(nullptr); }), "Entity \"c\": the parent is null");
    root->addChild(c.get(), stranger.get());
    EXPECT_EQ(thrown(pump), "Entity \"s\" is not a child of \"root\"");
    EXPECT_EQ(c->getParent(), nullptr);
    // b is a child of a, so this link would close a ring that a walk up to the root could not
    // leave.
    b->addChild(a.get());
    EXPECT_EQ(thrown(pump), "Entity \"a\" cannot be added under its own subtree (\"b\")");
    a->addChild(a.get());
    EXPECT_EQ(thrown(pump), "Entity \"a\" cannot be added under its own subtree (\"a\")");
    // The entity was taken from its old parent before the link was refused, and it is not put
    // back. It ends up without a parent while its own child b stays attached.
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), a.get());
    EXPECT_EQ(root->getFirstChild(), nullptr);
}

TEST_F(EntityTest, LongAndDeepTreesAreReleasedAndReadWithoutRecursion) {
    // Large enough that one call frame per sibling or per level would exhaust a usual stack, yet a
    // float still holds the number exactly.
    constexpr int COUNT = 200000;
    Ptr<Entity> wide = entity("wide"), tip = entity("tip");
    Ptr<Entity> deep = tip;
    Entity* first = nullptr;
    for (int i = 0; i < COUNT; ++i) {
        // Each goes in front of the one before: appending would walk the whole sibling chain.
        Entity* child = new Entity("w");
        wide->addChild(child, first);
        first = child;
        // The chain grows upward, so that no link has to climb it.
        Ptr<Entity> up(new Entity("d"));
        up->setTransform(math::Transform::flat(1, 0, 0, 1, 1, 0));
        up->addChild(deep.get());
        deep = up;
    }
    pump();
    // Each of the COUNT ancestors moves by 1 along x, so the offsets add up to COUNT. Reading the
    // tip has to combine the whole chain.
    EXPECT_FLOAT_EQ(tip->getWorldTransform().matrix.m[0][3], float(COUNT));
    // Drops the extra reference to the lowest entity, so the chain is held from its top alone and
    // is released as a whole below.
    tip = nullptr;
    // No entity has this name, so the search must go down to the last level before it gives up.
    EXPECT_EQ(deep->find("nothing"), nullptr);
    // One child from the middle of the row is kept past its parent. Its links must be cleared when
    // the others go, since they would point at freed entities.
    Ptr<Entity> kept = wide->getFirstChild()->getNextSibling();
    wide = nullptr;
    deep = nullptr;
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getNextSibling(), nullptr);
}

} // namespace
