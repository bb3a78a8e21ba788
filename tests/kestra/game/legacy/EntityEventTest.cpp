/*
 * Checks how event components tell handlers about entities and components that join or leave the
 * subtree below them. Handlers sit in lists chosen by tag and, for components, by type; an empty
 * tag or a null type matches everything. Each test builds a small tree, pumps the queued changes,
 * installs watches that write into the journal, makes one change and compares the order of the
 * lines. Tag changes and replays of the present subtree are covered too, along with a handler list
 * that grows while it is being run.
 */
#include "SceneFixture.h"

#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/TagComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using game::Entity;
using game::EntityEventComponent;
using game::TagComponent;
using namespace game::test;
using lang::Ptr;
using Lines = std::vector<std::string>;

class EntityEventTest : public game::test::SceneTest {
protected:
    // The tag is set before the component is handed over, so the entity is already tagged when the
    // tree hears of it. Attaching is queued and needs a pump() or a link() to take effect.
    static Ptr<TagComponent> tag(Entity* e, const std::string& text) {
        Ptr<TagComponent> t(new TagComponent);
        t->setTag(text);
        e->addComponent(t.get());
        return t;
    }
    static Ptr<Probe> probe(Entity* e, const std::string& label) {
        Ptr<Probe> p(new Probe(label));
        e->addComponent(p.get());
        return p;
    }
};

TEST_F(EntityEventTest, TaggedHandlersHearOnlyOfTheirTag) {
    Ptr<Entity> a = entity("A"), b = entity("B");
    tag(a.get(), "T");
    a->addChild(b.get());
    pump();
    // The watches are installed after the setup was pumped, so the link below is the only change
    // they can report. The prefixes show which of the two lists a line came from.
    EventWatch all(root.get(), "", nullptr, "H1 "), tagged(root.get(), "T", nullptr, "H2 ");
    journal().clear();
    link(root.get(), a.get());
    // An entity is announced before its components and a parent before its child. B has no tag of
    // its own, and being below the tagged A does not count, so only the untagged watch hears of
    // it.
    EXPECT_EQ(journal(), (Lines{"H1 entity + A", "H2 entity + A", "H1 component + game::TagComponent",
                                "H2 component + game::TagComponent", "H1 entity + B"}));
}

TEST_F(EntityEventTest, NearerEventComponentsHearFirstAndOnlyTheFirstOfAnEntityCounts) {
    Ptr<Entity> a = entity("A"), b = entity("B");
    a->addChild(b.get());
    root->addChild(a.get());
    pump();
    EventWatch outer(root.get(), "", nullptr, "R "), inner(a.get(), "", nullptr, "A ");
    // A already has the event component that the inner watch created. This second one is attached
    // in the ordinary way but must stay silent, or "second component" would show up in the
    // journal.
    Ptr<EntityEventComponent> ignored(new EntityEventComponent(a.get()));
    a->addComponent(ignored.get());
    pump();
    ignored->getEntityRemovedHandlers("").emplace_back(
        +[](Entity*) { journal().push_back("second component"); });
    journal().clear();
    b->removeFromParent();
    pump();
    // The notification climbs from the place of the change towards the root, so A's watch is heard
    // before that of the root.
    EXPECT_EQ(journal(), (Lines{"A entity - B", "R entity - B"}));
}

TEST_F(EntityEventTest, TypedHandlersHearOfTheirTypeAfterTheAnyTypeHandlers) {
    Ptr<Entity> a = entity("A");
    link(root.get(), a.get());
    // Both watches use the same event component, once for any type and once for Probe only. Their
    // lines show the order in which that component runs its two lists.
    EventWatch any(root.get(), "", nullptr, "any "), probes(root.get(), "", Probe::TYPE_NAME, "probe ");
    journal().clear();
    probe(a.get(), "p");
    tag(a.get(), "T");
    pump();
    // The activation line comes first: handlers hear of a component that is already active.
    EXPECT_EQ(journal(), (Lines{"activate p", "any component + p", "probe component + p"}))
        << "a tag added to an entity of the tree is announced through the tag's own lists";
}

TEST_F(EntityEventTest, ChangingATagRetractsTheOldAndAnnouncesTheNew) {
    // The tag system does this around a tag change; here the notifications are called directly.
    Ptr<Entity> a = entity("A");
    Ptr<TagComponent> t = tag(a.get(), "T");
    probe(a.get(), "p");
    link(root.get(), a.get());
    EventWatch oldTag(root.get(), "T", nullptr, "T "), newTag(root.get(), "U", nullptr, "U ");
    journal().clear();
    // The call passes only the component, so it has to happen while the old tag is still set.
    // After setTag("U") the handlers for T could no longer be found from it.
    EntityEventComponent::notifyTagRemoved(t.get());
    t->setTag("U");
    EntityEventComponent::notifyTagAdded(t.get());
    // Retracting reports the components first and the entity last, while announcing starts with
    // the entity. A handler thus knows the entity during the whole time it hears of its
    // components.
    EXPECT_EQ(journal(), (Lines{"T component - game::TagComponent", "T component - p", "T entity - A",
                                "U entity + A", "U component + game::TagComponent", "U component + p"}));
}

TEST_F(EntityEventTest, TagChangesAreAnnouncedBeforeAndAfter) {
    Ptr<TagComponent> t(new TagComponent);
    auto* processor = lang::event::EventProcessor::getDefault();
    auto before = processor->doListen(
        TagComponent::EVENT_TAG_CHANGING,
        [](TagComponent* c) { journal().push_back("changing '" + c->getTag() + "'"); }, true);
    auto after = processor->doListen(
        TagComponent::EVENT_TAG_CHANGED,
        [](TagComponent* c) { journal().push_back("changed '" + c->getTag() + "'"); }, true);
    journal().clear();
    t->setTag("a");
    // Setting an equal tag is still announced, as "changing 'a'" followed by "changed 'a'".
    t->setTag("a");
    // A tag that is no string, an object without a tag and a document that is no object are each
    // ignored: the tag stays "a" and no event is sent. Only the last call, with "b", adds a pair
    // of lines.
    t->deserialize(util::JSON::parse(R"({"tag": 5})"));
    t->deserialize(util::JSON::parse("{}"));
    t->deserialize(util::JSON::parse("[1]"));
    t->deserialize(util::JSON::parse(R"({"tag": "b"})"));
    EXPECT_EQ(journal(), (Lines{"changing ''", "changed 'a'", "changing 'a'", "changed 'a'", "changing 'a'",
                                "changed 'b'"}));
    EXPECT_EQ(t->serialize().toString(), R"({"tag":"b"})");
    EXPECT_EQ(t->describeProperties().toString(),
              R"({"tag":{"datatype":"String","prettyname":"Tag","type":"Tag"}})");
    // The component was never activated, so the system it needs is already listed by name without
    // any attachment.
    EXPECT_EQ(t->getSystems().count("game::TagSystemComponent"), 1u);
}

TEST_F(EntityEventTest, ReplaysVisitTheSubtreeInPreOrder) {
    Ptr<Entity> a = entity("A"), a1 = entity("A1"), b = entity("B");
    a->addChild(a1.get());
    root->addChild(a.get());
    root->addChild(b.get());
    tag(a1.get(), "T");
    Ptr<Probe> p = probe(a1.get(), "p"), q = probe(b.get(), "q");
    pump();
    // Replays report what is in the subtree now, including the entity that owns the event
    // component, so a late subscriber can catch up.
    EntityEventComponent* events = root->getEventComponent();
    Lines seen;
    // Handlers can be bound to an object and a member function. The collector writes to a separate
    // list, which keeps replay results apart from the journal.
    struct Collector {
        Lines* seen;
        void entity(Entity* e) { seen->push_back(e->getName()); }
        void component(game::Component* c) { seen->push_back(labelOf(c)); }
    } collector{&seen};
    events->forEachEntity("", {&collector, &Collector::entity});
    EXPECT_EQ(seen, (Lines{"root", "A", "A1", "B"}));
    seen.clear();
    // The three replays append to one list: entities tagged T give A1, components of any type on
    // such entities give the tag and p, and probes under any tag give p and q.
    events->forEachEntity("T", {&collector, &Collector::entity});
    events->forEachComponent(nullptr, "T", {&collector, &Collector::component});
    events->forEachComponent(Probe::TYPE_NAME, "", {&collector, &Collector::component});
    EXPECT_EQ(seen, (Lines{"A1", "game::TagComponent", "p", "p", "q"}));

    // A handler bound to a component never sees that component.
    struct Self : Probe {
        Self() : Probe("self") {}
        void see(game::Component* c) { journal().push_back("saw " + labelOf(c)); }
    };
    // It is a Probe in the searched subtree, so the type filter alone would report it as well.
    // Only the binding to the same object leaves it out, and p and q remain.
    Ptr<Self> self(new Self);
    b->addComponent(self.get());
    pump();
    journal().clear();
    events->forEachComponent(Probe::TYPE_NAME, "", {self.get(), &Self::see});
    EXPECT_EQ(journal(), (Lines{"saw p", "saw q"}));
}

TEST_F(EntityEventTest, AHandlerAddedDuringAPassRunsInIt) {
    // The handlers are plain function pointers, made from lambdas that cannot capture, so they
    // reach the event component through a static variable.
    static EntityEventComponent* events;
    events = root->getEventComponent();
    events->getEntityAddedHandlers("").emplace_back(+[](Entity* e) {
        journal().push_back("first " + e->getName());
        // The list grows while it is being run, so the pass must look at its current size and must
        // not keep iterators or references across a handler call.
        if (e->getName() == "A")
            events->getEntityAddedHandlers("").emplace_back(
                +[](Entity* x) { journal().push_back("late " + x->getName()); });
    });
    journal().clear();
    link(root.get(), entity("A").get());
    EXPECT_EQ(journal(), (Lines{"first A", "late A"}));
    // The handlers use the static pointer, so they are removed while the root's event component
    // still exists.
    events->getEntityAddedHandlers("").clear();
}

} // namespace
