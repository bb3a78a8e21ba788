/*
 * Exercises components and the systems they attach to by name through the host's registry. A probe
 * and its system write lines into a shared journal and warnings go to a log capture, so a test
 * drives activation or removal and then compares the recorded lines in order. A component keeps a
 * map from required system name to attached system, filled on activation and set back to null on
 * deactivation or when the system dies. The remaining tests cover id numbering, the checks made on
 * JSON before a component reads it, and the order of frame handlers.
 */
#include "SceneFixture.h"

#include "game/legacy/Component.h"
#include "game/legacy/Host.h"
#include "game/legacy/SystemComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using game::Host;
using namespace game::test;
using lang::Ptr;
using Lines = std::vector<std::string>;

// Taken before any test makes a component or an entity.
const uint32_t g_firstId = game::nextUniqueId();

class ComponentTest : public ::testing::Test {
protected:
    // The journal outlives a test, and the tests compare it as a whole, so lines left by an
    // earlier test would break them.
    void SetUp() override { journal().clear(); }

    // A system registered under a name of this test only: the registry keeps its systems.
    ProbeSystem* addSystem(const std::string& suffix) {
        // The running test's name is the prefix: suffix "A" in a test named X registers "XA". Two
        // tests can therefore use the same suffix without the second registration being refused.
        const std::string name =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
        // The caller gets a plain pointer, valid for as long as the registry holds its reference
        // to the system.
        auto* system = new ProbeSystem(suffix);
        Host::addSystem(name, system);
        return system;
    }
    // Must build the same string as addSystem, since a probe finds its system only by an equal
    // name.
    static std::string systemName(const std::string& suffix) {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
    }
    static std::string id(const Ptr<Probe>& p) { return std::to_string(p->getId()); }
};

TEST_F(ComponentTest, ComponentsAndEntitiesDrawIdsFromOneSequenceStartingAtOne) {
    // Fails if anything draws an id during static initialization ahead of g_firstId.
    EXPECT_EQ(g_firstId, 1u);
    Ptr<Probe> component(new Probe);
    Ptr<game::Entity> entity(new game::Entity("e"));
    Ptr<Probe> next(new Probe);
    // The ids are compared relative to each other because earlier tests have already advanced the
    // sequence. Nothing that draws an id may be created between these three objects.
    EXPECT_EQ(entity->getId(), component->getId() + 1);
    EXPECT_EQ(next->getId(), entity->getId() + 1);
}

TEST_F(ComponentTest, ActivationAttachesToTheNamedSystemsAndWarnsOfMissingOnes) {
    addSystem("A");
    const std::string a = systemName("A"), missing = systemName("Missing");
    Ptr<Probe> probe(new Probe("p", {a.c_str(), missing.c_str()}));
    // The name is already in the probe's list. Requiring it again must not add a second
    // attachment, which the single "A + " line below confirms.
    probe->requireSystem(a);
    LogCapture log;
    probe->activate();
    // The second call repeats the warning and the activation callback, but not the attachment: the
    // missing system is looked up again, while the entry for A is already filled.
    probe->activate();
    EXPECT_TRUE(probe->isActive());
    const std::string warning = "Failed to attach to system \"" + missing + "\"";
    EXPECT_EQ(log.messages, (Lines{warning, warning}));
    EXPECT_EQ(journal(), (Lines{"A + " + id(probe), "activate p", "activate p"}))
        << "an active component is not attached a second time";
    EXPECT_EQ(Host::findSystem(a)->getComponents().size(), 1u);
    journal().clear();
    probe->deactivate();
    EXPECT_FALSE(probe->isActive());
    EXPECT_EQ(journal(), (Lines{"A - " + id(probe)}));
    // Deactivation clears the pointer but keeps the name in the map, so at() finds the entry
    // instead of throwing and a later activation still knows which system to look for.
    EXPECT_EQ(probe->getSystems().at(a), nullptr);
    probe->deactivate();
    EXPECT_EQ(journal().size(), 1u) << "a second deactivation has nothing to detach";
}

TEST_F(ComponentTest, RemovingDropsEveryEntryOfTheComponentAndKeepsTheOrder) {
    Ptr<ProbeSystem> system(new ProbeSystem("S"));
    Ptr<Probe> a(new Probe("a")), b(new Probe("b")), outsider(new Probe("c"));
    // A system's list accepts duplicates, giving a, b, a, b. Removing a must take out both of its
    // entries in one call and leave b, b.
    for (Probe* p : {a.get(), b.get(), a.get(), b.get()})
        system->addComponent(p);
    // Removing a component that was not added leaves the four entries alone.
    system->removeComponent(outsider.get());
    EXPECT_EQ(system->getComponents().size(), 4u);
    system->removeComponent(a.get());
    ASSERT_EQ(system->getComponents().size(), 2u);
    EXPECT_EQ(system->getComponents()[0].get(), b.get());
    EXPECT_EQ(system->getComponents()[1].get(), b.get());
    // Only the local pointer is left, so neither of the two dropped entries kept a reference.
    EXPECT_EQ(a->refCounts()->strong.load(), 1) << "the removed entries dropped their references";
    // Empties the list before the system is destroyed at the end of the test, as a system that
    // still has components logs a warning when it goes.
    system->removeComponent(b.get());
}

TEST_F(ComponentTest, ADestroyedSystemDetachesItsComponentsSilently) {
    const std::string name = systemName("Doomed");
    Ptr<ProbeSystem> doomed(new ProbeSystem("D"));
    Host::addSystem(name, doomed.get());
    std::vector<Ptr<Probe>> probes;
    for (int i = 0; i < 3; ++i) {
        probes.emplace_back(new Probe("p", {name.c_str()}));
        probes.back()->activate();
    }
    // Only the registry's reference keeps a registered system alive; take it away.
    Host::getSystems().erase(name);
    // Drops the attach and activation lines of the setup, so that an empty journal later proves
    // the destruction wrote nothing.
    journal().clear();
    LogCapture log;
    // The registry's reference is already gone, so this releases the last one and runs the
    // destructor here, while the log capture is listening.
    doomed = nullptr;
    EXPECT_EQ(log.messages, (Lines{"Destructing system with 3 attached components, detaching..."}));
    EXPECT_TRUE(journal().empty()) << "the system's list is not walked through removeComponent";
    for (auto& p : probes) {
        // The dying system must null the pointer held in its components, because they outlive it
        // and use that pointer when they deactivate.
        EXPECT_EQ(p->getSystems().at(name), nullptr);
        EXPECT_EQ(p->refCounts()->strong.load(), 1);
        p->deactivate(); // would reach the freed system under the sanitizer
    }
    EXPECT_TRUE(journal().empty());
}

TEST_F(ComponentTest, RequiringANamePresentKeepsItsAttachedSystem) {
    ProbeSystem* system = addSystem("A");
    const std::string a = systemName("A");
    Ptr<Probe> probe(new Probe("p", {a.c_str()}));
    probe->activate();
    // The entry for this name already holds the attached system. Resetting it to null would leave
    // the component in the system's list with no way to detach from it.
    probe->requireSystem(a);
    EXPECT_EQ(probe->getSystems().at(a), system);
    probe->deactivate();
}

TEST_F(ComponentTest, SecondSystemUnderANameIsRefusedWithAWarning) {
    const std::string name = systemName("S");
    Ptr<ProbeSystem> first(new ProbeSystem("1")), second(new ProbeSystem("2")), third(new ProbeSystem("3"));
    LogCapture log;
    // A null entry does not occupy the name: the next registration takes its place without a
    // warning, and only a second real system is refused.
    Host::addSystem(name + "null", nullptr);
    Host::addSystem(name + "null", third.get());
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(Host::findSystem(name + "null"), third.get());
    Host::addSystem(name, first.get());
    Host::addSystem(name, second.get());
    EXPECT_EQ(
        log.messages,
        (Lines{"System with a same name already exists, returning without modifying the existing system"}));
    EXPECT_EQ(Host::findSystem(name), first.get());
    // The refused system was not retained, so the local pointer holds its only reference.
    EXPECT_EQ(second->refCounts()->strong.load(), 1);
    EXPECT_EQ(Host::findSystem("no such system"), nullptr);
}

TEST_F(ComponentTest, PropertyPassChecksTheDataBeforeDeserializeRuns) {
    struct Case {
        const char* json;
        std::string error; // empty: read
    };
    // The cases go one level deeper at a time: the document itself, the DynamicProperties object,
    // one entry of it, then that entry's type. The last two are accepted, which shows that the
    // whole section may be absent.
    const Case cases[] = {
        {"[]", "Expected type: Object, got: Array"},
        {"5", "Expected type: Object, got: Number"},
        {R"({"DynamicProperties": 1})", "Expected type: Object, got: Number"},
        {R"({"DynamicProperties": {"x": 2}})", "Expected type: Object, got: Number"},
        {R"({"DynamicProperties": {"x": {}}})", "Key \"type\" not found"},
        {R"({"DynamicProperties": {"x": {"type": 3}}})", "Expected type: String, got: Number"},
        {R"({"DynamicProperties": {"x": {"type": "float", "data": 2}}, "label": "q"})", ""},
        {"{}", ""},
    };
    for (const Case& c : cases) {
        journal().clear();
        Ptr<Probe> probe(new Probe);
        const std::string error = thrown([&] { probe->loadFromJSON(util::JSON::parse(c.json)); });
        EXPECT_EQ(error, c.error.empty() ? "no exception" : c.error) << c.json;
        // The probe writes one line when its deserialize runs. No line after an error means the
        // check rejected the data before the component could read part of it.
        EXPECT_EQ(journal().size(), c.error.empty() ? 1u : 0u) << c.json;
    }
}

TEST_F(ComponentTest, SystemsKeepTheirFrameHandlersAndRunTheLastFirst) {
    struct Clock : game::SystemComponent {
        // Both handlers are registered on the same event, so the second must be added beside the
        // first and not replace it. The run order is the reverse of this one.
        Clock() {
            addEventHandler(updateEvent, this, &Clock::first);
            addEventHandler(updateEvent, this, &Clock::second);
        }
        void first(float dt) { journal().push_back("first " + std::to_string(int(dt))); }
        void second(float dt) { journal().push_back("second " + std::to_string(int(dt))); }
    };
    Ptr<Clock> clock(new Clock);
    clock->callEventHandlers(game::SystemComponent::updateEvent, 2.0f);
    // No handler was registered for this event, so the call must do nothing.
    clock->callEventHandlers(game::SystemComponent::renderEvent, nullptr);
    EXPECT_EQ(journal(), (Lines{"second 2", "first 2"}));
    // Clock does not name itself, so the name inherited from the base is reported.
    EXPECT_STREQ(clock->getTypeName(), "game::Component");
}

} // namespace
