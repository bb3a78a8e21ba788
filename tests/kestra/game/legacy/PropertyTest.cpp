/*
 * Tests component properties: values that can report their changes, and the per-class tables that
 * record each property's name, type and offset. Small component classes register their properties
 * in the constructor, after taking over the entries of their base class, and their handlers write
 * to the shared journal. With notification switched on, a change is stored first, then given to
 * the owner's handler and then to the listeners of the property's event. The tests check that
 * order, changes made or exceptions thrown inside a handler, and how tables are shared and
 * inherited.
 */
#include "SceneFixture.h"

#include "game/legacy/Component.h"
#include "lang/event/EventProcessor.h"
#include "math/Matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using game::Property;
using game::test::journal;
using game::test::thrown;
using lang::event::EventProcessor;

// A component with properties of its own; its handler records what it sees.
class Gauge : public game::Component {
public:
    Gauge() {
        // Comes before the registrations, so that a name already used by the base is known when
        // this class adds its own.
        inheritClassProperties<Gauge, game::Component>();
        // Notification is off at this point, so setting the initial value of 1 does not call the
        // handler. Tests that need reports switch it on after construction.
        registerProperty("level", level, 1.0f, this, &Gauge::onLevel);
        registerProperty("label", label);
        label.set("none");
    }
    // Every class with its own table overrides this; otherwise its objects would hand out the
    // table of the base.
    PropertyMap& getClassProperties() override { return classPropertiesOf<Gauge>(); }

    // Records the value before it overwrites or throws, so the journal shows what the handler was
    // given.
    void onLevel(Property<float>& p) {
        journal().push_back("handler " + std::to_string(int(p.get())));
        if (overwriteWith) p.set(*overwriteWith);
        if (throwFromHandler) throw lang::Exception("handler failed");
    }

    Property<float> level;
    Property<std::string> label;
    // Null means the handler leaves the value alone; otherwise the pointed-to value is set from
    // inside the handler and must live as long as the gauge reports.
    const float* overwriteWith = nullptr;
    bool throwFromHandler = false;
};

// A derived class: its table holds the base's entries and its own.
class Dial : public Gauge {
public:
    // The constructor of Gauge has run by now, so its table is filled and there are entries to
    // take over.
    Dial() {
        inheritClassProperties<Dial, Gauge>();
        registerProperty("angle", angle, 0, this, &Dial::onAngle);
    }
    PropertyMap& getClassProperties() override { return classPropertiesOf<Dial>(); }
    void onAngle(Property<int32_t>&) {}
    Property<int32_t> angle;
};

// Registers the base's name again at a member of its own.
class Clash : public Gauge {
public:
    Clash() {
        inheritClassProperties<Clash, Gauge>();
        // The inherited table already has "level" at the member of Gauge. The same name at a
        // different member is a conflict, so this call throws and the constructor does not finish.
        registerProperty("level", other);
    }
    PropertyMap& getClassProperties() override { return classPropertiesOf<Clash>(); }
    Property<float> other;
};

// Records each change of the property seen by a listener of its change event.
lang::Ptr<lang::event::Link> listen(Property<float>& p, const std::string& who) {
    // The event belongs to one property object, so a listener does not hear of the same property
    // in another gauge.
    return EventProcessor::getDefault()->doListen(
        p.sourceEvent(),
        [who](Property<float>& changed, const float& old) {
            // The old value is passed along, while the new one is read from the property at this
            // moment. It can differ from the value first set if the handler has changed it.
            journal().push_back(who + " " + std::to_string(int(old)) + "->" +
                                std::to_string(int(changed.get())));
        },
        true);
}

class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override { journal().clear(); }
};

TEST_F(PropertyTest, WithoutNotificationNothingIsReported) {
    Gauge gauge;
    auto link = listen(gauge.level, "listener");
    gauge.level.set(1);
    gauge.level.set(7);
    EXPECT_EQ(gauge.level.get(), 7);
    EXPECT_TRUE(journal().empty());
}

TEST_F(PropertyTest, ChangesReachTheHandlerFirstThenEachListenerOnce) {
    Gauge gauge, other;
    // Adds the flag without touching the others that may be set.
    gauge.level.flags |= Property<float>::NOTIFY;
    auto first = listen(gauge.level, "first");
    auto second = listen(gauge.level, "second");
    auto elsewhere = listen(other.level, "other");
    // Equal to the initial value given at registration, so there is no change to report.
    gauge.level.set(1);
    EXPECT_TRUE(journal().empty()) << "an equal value reports nothing";
    gauge.level.set(4);
    EXPECT_EQ(journal(), (std::vector<std::string>{"handler 4", "first 1->4", "second 1->4"}));
}

TEST_F(PropertyTest, AChangeMadeWhileReportingIsKeptButNotReported) {
    Gauge gauge;
    gauge.level.flags |= Property<float>::NOTIFY;
    auto link = listen(gauge.level, "listener");
    const float nine = 9;
    gauge.overwriteWith = &nine;
    // The handler is given 3 and sets 9 while the report is still running. That inner change is
    // stored without a second report, and the listener, called afterwards, sees 1 as the old value
    // and 9 as the current one.
    gauge.level.set(3);
    EXPECT_EQ(gauge.level.get(), 9);
    EXPECT_EQ(journal(), (std::vector<std::string>{"handler 3", "listener 1->9"}));
}

TEST_F(PropertyTest, AThrowingHandlerLeavesTheValueAndResetsTheGuard) {
    Gauge gauge;
    gauge.level.flags |= Property<float>::NOTIFY;
    gauge.throwFromHandler = true;
    EXPECT_EQ(thrown([&] { gauge.level.set(5); }), "handler failed");
    // The value is stored before the handler runs, so the exception does not undo it.
    EXPECT_EQ(gauge.level.get(), 5);
    // Compared for equality on purpose: the mark that is set during a report must be gone even
    // though the handler threw. If it stayed, the next change would be taken for a nested one and
    // not be reported.
    EXPECT_EQ(gauge.level.flags, Property<float>::NOTIFY);
    gauge.throwFromHandler = false;
    gauge.level.set(6);
    EXPECT_EQ(journal(), (std::vector<std::string>{"handler 5", "handler 6"}));
}

TEST_F(PropertyTest, MatricesCompareElementByElement) {
    Property<math::float4x4> matrix;
    matrix.flags |= Property<math::float4x4>::NOTIFY;
    int changes = 0;
    auto link = EventProcessor::getDefault()->doListen(
        matrix.sourceEvent(), [&](Property<math::float4x4>&, const math::float4x4&) { ++changes; }, true);
    // A new matrix property holds zeros, so this sets an equal value.
    matrix.set(math::float4x4(0.0f));
    EXPECT_EQ(changes, 0);
    math::float4x4 m(0.0f);
    // A difference in a single element is enough to count as a change.
    m.m[3][2] = 0.5f;
    matrix.set(m);
    EXPECT_EQ(changes, 1);
}

TEST_F(PropertyTest, ClassTablesAreSharedOrderedByNameAndInherited) {
    Gauge a, b;
    const auto& gauge = a.getClassProperties();
    // The table belongs to the class and not to the object. Constructing b registers the same
    // names at the same members, which is accepted and adds no entries.
    EXPECT_EQ(&gauge, &b.getClassProperties());
    ASSERT_EQ(gauge.size(), 2u);
    EXPECT_EQ(gauge.begin()->first, "label");
    EXPECT_STREQ(gauge.at("level").type, "float");
    EXPECT_STREQ(gauge.at("label").type, "std::string");
    Dial dial;
    std::vector<std::string> names;
    for (const auto& [name, info] : dial.getClassProperties())
        names.push_back(name + ":" + info.type);
    // The names come out in alphabetical order and not in order of registration, with the entries
    // of Gauge beside the one added by Dial.
    EXPECT_EQ(names, (std::vector<std::string>{"angle:int", "label:std::string", "level:float"}));
    EXPECT_EQ(gauge.size(), 2u) << "the derived entries stay out of the base table";
    EXPECT_TRUE(game::Component::classPropertiesOf<game::Component>().empty());
}

TEST_F(PropertyTest, ANameAtAnotherMemberIsRefused) {
    EXPECT_EQ(thrown([] { Clash clash; }), "Property \"level\" already registered");
    // The second attempt meets a table left by the first, which holds the inherited entries. It
    // must be refused in the same way, and "level" must still lead to the member of Gauge.
    EXPECT_EQ(thrown([] { Clash clash; }), "Property \"level\" already registered");
    EXPECT_EQ(game::Component::classPropertiesOf<Clash>().at("level").offset,
              game::Component::classPropertiesOf<Gauge>().at("level").offset);
}

// Registration runs the handler once when notification is already on, then once more for an initial
// value that differs from the current one.
class EagerGauge : public game::Component {
public:
    explicit EagerGauge(float initial) {
        inheritClassProperties<EagerGauge, game::Component>();
        // Switched on before the registration, unlike in Gauge, so registering can already reach
        // the handler.
        level.flags |= Property<float>::NOTIFY;
        registerProperty("level", level, initial, this, &EagerGauge::onLevel);
    }
    PropertyMap& getClassProperties() override { return classPropertiesOf<EagerGauge>(); }
    void onLevel(Property<float>& p) { journal().push_back("handler " + std::to_string(int(p.get()))); }
    Property<float> level;
};

TEST_F(PropertyTest, RegisteringWithNotificationOnCallsTheHandler) {
    // A new float property holds 0, so the initial value changes nothing and only the call made by
    // the registration is seen. With 2 the handler runs for 0 and then for the change to 2.
    EagerGauge same(0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"handler 0"}));
    journal().clear();
    EagerGauge different(2);
    EXPECT_EQ(journal(), (std::vector<std::string>{"handler 0", "handler 2"}));
}

} // namespace
