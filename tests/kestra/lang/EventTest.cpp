/*
 * Tests subscribing to events and firing them through EventProcessor. doListen() returns a Link
 * that owns the subscription, and fire() calls the connected listeners in the order they
 * subscribed. Most tests use a fixture with its own processor and a string the listeners append
 * to, which records who ran and when. The event constants are shared by the whole file, so
 * listener counts start from zero in each test only because every Link is a local that ends its
 * subscription when dropped.
 */
#include "lang/Exception.h"
#include "lang/FastDelegate.h"
#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <gtest/gtest.h>

#include <string>

using lang::Ptr;
using lang::event::Event;
using lang::event::EventProcessor;
using lang::event::Link;

namespace {

const Event<void(int)> EVENT_NUMBER(lang::event::newEventId(), "Test::EVENT_NUMBER");
// The null name is deliberate: subscribing to this event triggers the warning checked further
// down.
const Event<void()> EVENT_UNNAMED(lang::event::newEventId(), nullptr);
const lang::event::SourcedEvent<void(int)> EVENT_SOURCED(lang::event::newEventId());

// Flattens each record to "tag: message", so one comparison covers both parts.
struct LogRecorder : lang::log::Listener {
    void onLog(const lang::log::Record& r) override { messages.push_back(r.tag + ": " + r.message); }
    std::vector<std::string> messages;
};

struct Events : testing::Test {
    EventProcessor processor{"Test", "Queue"};
    std::string calls;
};

TEST_F(Events, ListenersRunInSubscriptionOrderAndLinksClose) {
    Ptr<Link> a = processor.doListen(
        EVENT_NUMBER, [this](int v) { calls += "a" + std::to_string(v); }, true);
    Ptr<Link> b = processor.doListen(
        EVENT_NUMBER, [this](int v) { calls += "b" + std::to_string(v); }, true);
    EXPECT_EQ(a->getStatus(), Link::CONNECTED);
    EXPECT_EQ(EVENT_NUMBER.getListenerCount(), 2);
    processor.fire(EVENT_NUMBER, 1);
    EXPECT_EQ(calls, "a1b1");
    // Dropping the last reference to the link is the unsubscribe; there is no separate call for
    // it.
    a.reset();
    EXPECT_EQ(EVENT_NUMBER.getListenerCount(), 1);
    processor.fire(EVENT_NUMBER, 2);
    EXPECT_EQ(calls, "a1b1b2");
    b.reset();
    // With the last listener gone the event's whole storage map is removed, and a lookup passing
    // false does not bring it back.
    EXPECT_EQ(processor.getStorageStateMap(EVENT_NUMBER, false), nullptr);
    processor.fire(EVENT_NUMBER, 3);
    EXPECT_EQ(calls, "a1b1b2");
}

TEST_F(Events, NotConnectedLinkCallsNothing) {
    Ptr<Link> link = processor.doListen(
        EVENT_NUMBER, [this](int) { calls += "x"; }, false);
    EXPECT_EQ(link->getStatus(), Link::NOT_CONNECTED);
    processor.fire(EVENT_NUMBER, 1);
    // The first firing found the link unconnected and was not kept for it, so only the firing
    // after connect() adds an "x".
    link->connect();
    processor.fire(EVENT_NUMBER, 1);
    EXPECT_EQ(calls, "x");
}

TEST_F(Events, ListenerAddedDuringFiringWaitsForTheNext) {
    Ptr<Link> late;
    Ptr<Link> first = processor.doListen(
        EVENT_NUMBER,
        [&](int) {
            calls += "f";
            // The guard makes the subscription happen once; without it the second firing would
            // replace the link.
            if (!late)
                late = processor.doListen(
                    EVENT_NUMBER, [&](int) { calls += "l"; }, true);
        },
        true);
    processor.fire(EVENT_NUMBER, 0);
    EXPECT_EQ(calls, "f");
    processor.fire(EVENT_NUMBER, 0);
    // The first firing gave "f" alone although the new link was already connected; the second runs
    // both, giving "f" and "l".
    EXPECT_EQ(calls, "ffl");
}

TEST_F(Events, ListenerRemovedDuringFiringIsSkippedAndCleanedUp) {
    Ptr<Link> second;
    Ptr<Link> first = processor.doListen(
        EVENT_NUMBER,
        [&](int) {
            calls += "1";
            // Removes a listener that this same firing has yet to reach, so "2" must not appear.
            second.reset();
        },
        true);
    second = processor.doListen(
        EVENT_NUMBER, [&](int) { calls += "2"; }, true);
    processor.fire(EVENT_NUMBER, 0);
    EXPECT_EQ(calls, "1");
    // The removed handle is swept out by the time fire() returns, which leaves only the first
    // listener's.
    EXPECT_EQ(processor.getStorageState(EVENT_NUMBER, false)->handles.size(), 1u);
    Ptr<Link> self;
    self = processor.doListen(
        EVENT_NUMBER,
        [&](int) {
            calls += "s";
            // A listener may drop its own link while it is running. As it is then the only one
            // left, the storage map must go once the firing ends.
            self.reset();
        },
        true);
    first.reset();
    processor.fire(EVENT_NUMBER, 0);
    EXPECT_EQ(calls, "1s");
    EXPECT_EQ(processor.getStorageStateMap(EVENT_NUMBER, false), nullptr);
    EXPECT_EQ(EVENT_NUMBER.getListenerCount(), 0);
}

TEST_F(Events, FiringFromItsOwnListenerThrows) {
    LogRecorder recorder;
    lang::log::addListener(&recorder);
    std::string error;
    Ptr<Link> link = processor.doListen(
        EVENT_NUMBER,
        [&](int depth) {
            calls += "c";
            // Only the outer firing, with argument 0, fires again. The depth check also lets the
            // later firing with 5 pass through normally.
            if (depth == 0) {
                try {
                    processor.fire(EVENT_NUMBER, 1);
                } catch (const lang::Exception& e) {
                    error = e.what();
                    // Rethrowing lets the error leave through the outer fire() too, so the test
                    // also covers a listener that throws.
                    throw;
                }
            }
        },
        true);
    EXPECT_THROW(processor.fire(EVENT_NUMBER, 0), lang::Exception);
    // The recorder is a local, so it is taken off before the ASSERT below can return from the test
    // early.
    lang::log::removeListener(&recorder);
    EXPECT_EQ(error, "Recursive call, event = 'Test::EVENT_NUMBER'");
    // The error is logged once, where the nested call is refused, and not again as it passes
    // through the outer one.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0], "EventProcessor: " + error);
    processor.fire(EVENT_NUMBER, 5);
    // The nested firing never reached the listener, and the exception did not leave the event
    // marked as firing: one "c" comes from the firing with 0 and one from the firing with 5.
    EXPECT_EQ(calls, "cc");
}

TEST_F(Events, DirtyStorageIsReportedOnRecursion) {
    Ptr<Link> other = processor.doListen(
        EVENT_NUMBER, [](int) {}, true);
    std::string error;
    Ptr<Link> link = processor.doListen(
        EVENT_NUMBER,
        [&](int) {
            // Removing a listener in mid-firing leaves a handle to sweep up later. The nested
            // fire() finds the storage in that state and reports it instead of the plain
            // recursion.
            other.reset();
            try {
                processor.fire(EVENT_NUMBER, 1);
            } catch (const lang::Exception& e) {
                error = e.what();
            }
        },
        true);
    processor.fire(EVENT_NUMBER, 0);
    EXPECT_EQ(error, "Event storage dirty, event = 'Test::EVENT_NUMBER'");
}

TEST_F(Events, LinkOutlivingItsProcessorIsDetached) {
    Ptr<Link> link;
    {
        EventProcessor shortLived("Short", "Queue");
        link = shortLived.doListen(
            EVENT_NUMBER, [](int) {}, true);
        EXPECT_EQ(link->getStatus(), Link::CONNECTED);
    }
    // The processor's destructor detaches links that are still held, so the link does not keep
    // using a processor that is gone.
    EXPECT_EQ(link->getStatus(), Link::DETACHED);
    // Detachment is final: connecting again has no effect and raises no error.
    link->connect();
    EXPECT_EQ(link->getStatus(), Link::DETACHED);
}

TEST_F(Events, DetachedLinkTakesItsListenerWhenDropped) {
    // Detaching calls nothing; dropping the link still ends the subscription, and the processor's
    // teardown then has no link to write into.
    EventProcessor own("Own", "Queue");
    // The count belongs to the event, not to one processor, so the test compares against the value
    // at its start.
    const int64_t before = EVENT_NUMBER.getListenerCount();
    Ptr<Link> link = own.doListen(
        EVENT_NUMBER, [this](int) { calls += "d"; }, true);
    Ptr<Link> kept = own.doListen(
        EVENT_NUMBER, [this](int) { calls += "k"; }, true);
    // Detaching alone does not silence the listener: the next firing still adds "d" before "k".
    link->detach();
    own.fire(EVENT_NUMBER, 0);
    EXPECT_EQ(link->getStatus(), Link::DETACHED);
    link.reset();
    EXPECT_EQ(EVENT_NUMBER.getListenerCount(), before + 1);
    own.fire(EVENT_NUMBER, 0);
    // The first firing gives "dk"; after the link is dropped the second gives only "k".
    EXPECT_EQ(calls, "dkk");

    // Dropped from inside a firing, too.
    kept->detach();
    // Subscribed after the kept listener, so in the next firing "k" is added first and that
    // listener is removed afterwards.
    Ptr<Link> dropper = own.doListen(
        EVENT_NUMBER, [&](int) { kept.reset(); }, true);
    own.fire(EVENT_NUMBER, 0);
    own.fire(EVENT_NUMBER, 0);
    EXPECT_EQ(calls, "dkkk");
    // Only the dropper's own handle remains.
    EXPECT_EQ(own.getStorageState(EVENT_NUMBER, false)->handles.size(), 1u);
}

TEST_F(Events, UnnamedEventWarnsAndStillSubscribes) {
    LogRecorder recorder;
    lang::log::addListener(&recorder);
    Ptr<Link> link = processor.doListen(
        EVENT_UNNAMED, [this] { calls += "u"; }, true);
    // The warning comes from doListen(), so recording can stop before the event is fired.
    lang::log::removeListener(&recorder);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0],
              "EventProcessor: doListen: unnamed event, id = " + std::to_string(EVENT_UNNAMED.getId()));
    processor.fire(EVENT_UNNAMED);
    EXPECT_EQ(calls, "u");
}

TEST_F(Events, SourcedEventsFindListenersBySource) {
    int a = 0, b = 0;
    // The two ints serve twice: their addresses are the sources, and their values add up what each
    // source's listener received.
    const lang::event::SourcedEvent<void(int)> ofA(EVENT_SOURCED, &a), ofB(EVENT_SOURCED, &b);
    Ptr<Link> la = processor.doListen(
        ofA, [&](int v) { a += v; }, true);
    Ptr<Link> lb = processor.doListen(
        ofB, [&](int v) { b += v; }, true);
    processor.fire(ofA, 5);
    processor.fire(ofB, 7);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 7);

    // Both sources share the event's one storage map, each with its own state.
    lang::event::EventProcessor::StorageStateMap<lang::event::SourcedEvent<void(int)>, void(int)>* map =
        nullptr;
    // This overload also hands back the map the state was found in, through its last parameter.
    auto* stateA = processor.getStorageState(ofA, false, map);
    ASSERT_NE(stateA, nullptr);
    EXPECT_EQ(map, processor.getStorageStateMap(EVENT_SOURCED, false));
    EXPECT_EQ(map->size(), 2u);
    EXPECT_NE(stateA, processor.getStorageState(ofB, false));
    EXPECT_EQ(stateA->handles.size(), 1u);
    la.reset();
    lb.reset();
    // With both listeners gone the state and the map are both null; the out parameter is
    // overwritten and does not keep its old pointer.
    EXPECT_EQ(processor.getStorageState(ofA, false, map), nullptr);
    EXPECT_EQ(map, nullptr);
}

TEST_F(Events, RegistryKeepsTheFirstRecordOfAnId) {
    // Reusing an existing id does not rename the event: the new object takes the name registered
    // first.
    const Event<void(int)> again(EVENT_NUMBER.getId(), "Other name");
    EXPECT_STREQ(again.getName().getText(), "Test::EVENT_NUMBER");
    EXPECT_FALSE(std::string(EVENT_NUMBER.getTypeName().getText()).empty());
}

TEST_F(Events, EnqueuedFiringRunsAtTheNextUpdate) {
    Ptr<Link> link = processor.doListen(
        EVENT_NUMBER, [this](int v) { calls += std::to_string(v); }, true);
    // Here the delay comes before the event, unlike the overload for plain calls, where it is
    // last. The argument 42 is kept with the queued firing until the update.
    processor.enqueue(0, -1.0f, EVENT_NUMBER, 42);
    EXPECT_EQ(calls, "");
    processor.update(0.1f);
    EXPECT_EQ(calls, "42");
}

TEST(RunEvent, RunsTheFunctorItCarries) {
    int ran = 0;
    EXPECT_STREQ(lang::event::RUN.getName().getText(), "RUN");
    EventProcessor* processor = EventProcessor::getDefault();
    // The functor travels as the event's argument, and it runs although this test connects no
    // listener to the event.
    processor->enqueue(0, -1.0f, lang::event::RUN, std::function<void()>(lang::Functor([&] { ++ran; })));
    EventProcessor::updateDefault(0.016f);
    EXPECT_EQ(ran, 1);
}

struct Counter {
    virtual ~Counter() = default;
    virtual void add(int v) { total += v; }
    int total = 0;
};
// Adds double the value, so the total shows which version of add() was called.
struct DoubleCounter : Counter {
    void add(int v) override { total += 2 * v; }
};

TEST(FastDelegate, CallsTheMemberFunctionVirtually) {
    DoubleCounter counter;
    // Both the pointer and the member function are given as Counter's, so only virtual dispatch
    // can reach the override.
    lang::FastDelegate<void(int)> delegate(static_cast<Counter*>(&counter), &Counter::add);
    EXPECT_FALSE(lang::FastDelegate<void(int)>());
    delegate(3);
    EXPECT_EQ(counter.total, 6);
    EventProcessor processor("Test", "Queue");
    Ptr<Link> link = processor.doListen(EVENT_NUMBER, delegate, true);
    processor.fire(EVENT_NUMBER, 1);
    // 6 from the direct call plus 2 * 1 from the firing.
    EXPECT_EQ(counter.total, 8);
}

} // namespace
