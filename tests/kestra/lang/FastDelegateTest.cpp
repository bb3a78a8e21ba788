/*
 * Checks how FastDelegate calls, compares and reports emptiness, for plain functions and for
 * members bound to an object.
 */
#include "lang/FastDelegate.h"

#include <gtest/gtest.h>

namespace {

int twice(int v) {
    return 2 * v;
}
int thrice(int v) {
    return 3 * v;
}

struct Adder {
    int add(int v) { return base + v; }
    int base = 10;
};

TEST(FastDelegate, PlainFunctionsAreCalledAndCompared) {
    lang::FastDelegate<int(int)> a(&twice), b = lang::makeDelegate(&twice), c(&thrice);
    EXPECT_EQ(a(4), 8);
    EXPECT_EQ(c(4), 12);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a.isBoundTo(nullptr)) << "a plain function is bound to no object";
    // A null function pointer produces an empty delegate.
    int (*none)(int) = nullptr;
    EXPECT_TRUE(lang::FastDelegate<int(int)>(none).empty());
    Adder adder;
    // The signatures match, but a bound member does not equal a plain function.
    EXPECT_FALSE(a == lang::FastDelegate<int(int)>(&adder, &Adder::add));
}

TEST(FastDelegate, TheBoundObjectComparesWithAPointer) {
    Adder adder, other;
    lang::FastDelegate<int(int)> bound(&adder, &Adder::add);
    EXPECT_EQ(bound(1), 11);
    EXPECT_TRUE(bound.isBoundTo(&adder));
    EXPECT_FALSE(bound.isBoundTo(&other));
    // An empty delegate does not count as bound to null, so isBoundTo(nullptr) is no test for
    // emptiness.
    EXPECT_FALSE(lang::FastDelegate<int(int)>().isBoundTo(nullptr));
}

} // namespace
