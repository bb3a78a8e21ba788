
/*
 * Checks that applicationResumed and applicationSuspended each fire their own event on the default
 * processor, to listeners in the order they subscribed. The same test body runs once for each
 * EventCase, which pairs an event with the function that has to fire it.
 */
#include "lang/event/EventProcessor.h"
#include "veltra/core/Lifecycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nbx {
namespace {

struct EventCase {
    const char* name;
    const lang::event::Event<void()>* event;
    void (*fire)();
};

class LifecycleEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(LifecycleEvents, FireSynchronouslyInSubscriptionOrder) {
    auto* processor = lang::event::EventProcessor::getDefault();
    const auto& c = GetParam();
    // Nobody listening: nothing happens.
    c.fire();

    std::vector<int> order;
    auto first = processor->doListen(
        *c.event, [&] { order.push_back(1); }, true);
    auto second = processor->doListen(
        *c.event, [&] { order.push_back(2); }, true);
    c.fire();
    // The list is read right after the call with no frame pumped between, so listeners put off
    // until later would leave it empty and fail here.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // The other lifecycle event reaches none of these listeners.
    const auto* other =
        c.event == &EVENT_APPLICATION_RESUMED ? &EVENT_APPLICATION_SUSPENDED : &EVENT_APPLICATION_RESUMED;
    processor->fire(*other);
    EXPECT_EQ(order.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Application, LifecycleEvents,
    ::testing::Values(EventCase{"Resumed", &EVENT_APPLICATION_RESUMED, applicationResumed},
                      EventCase{"Suspended", &EVENT_APPLICATION_SUSPENDED, applicationSuspended}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nbx
