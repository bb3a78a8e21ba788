/*
 * Checks two rules of the state machine runtime: names are cut to a hundred characters, and a
 * context between clearState and setState has no current state to give out.
 */
#include "veltra/payment/fsm/FSMContext.h"
#include "veltra/payment/fsm/SmcException.h"
#include "veltra/payment/fsm/State.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Statemap, NamesAreCutAtAHundredCharacters) {
    const std::string longName(150, 'n');
    const statemap::State state(longName.c_str(), 3);
    EXPECT_EQ(std::string(state.getName()), longName.substr(0, 100));
    EXPECT_EQ(state.getId(), 3);

    // A null transition name is accepted, and what() gives a fixed message that holds neither
    // name.
    const statemap::TransitionUndefinedException e(longName.c_str(), nullptr);
    EXPECT_EQ(e.getState(), longName.substr(0, 100));
    EXPECT_EQ(e.getTransition(), "");
    EXPECT_STREQ(e.what(), "no such transition in current state");
}

TEST(Statemap, AContextInTransitionHasNoState) {
    const statemap::State a("A", 0), b("B", 1);
    statemap::FSMContext context(a);
    EXPECT_EQ(&context.getState(), &a);
    context.clearState();
    EXPECT_TRUE(context.isInTransition());
    // The old state stays reachable as the previous one while getState throws.
    EXPECT_EQ(context.getPreviousState(), &a);
    EXPECT_THROW(context.getState(), statemap::StateUndefinedException);
    context.setState(b);
    EXPECT_EQ(&context.getState(), &b);
}

} // namespace
