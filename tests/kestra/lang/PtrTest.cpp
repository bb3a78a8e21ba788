/*
 * Pins down the counting behind lang::Ptr, where the object itself leads to its block of strong
 * and weak counts. Tracked adds one to a counter it borrows when it is destroyed, so the tests can
 * tell a leak or a double delete from a single death.
 */
#include "lang/Ptr.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Tracked : lang::Object {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

TEST(Ptr, FirstReferenceMakesTheBlockAndLastDeletes) {
    int deaths = 0;
    {
        lang::Ptr<Tracked> p(new Tracked(&deaths));
        ASSERT_NE(p->refCounts(), nullptr);
        EXPECT_EQ(p->refCounts()->strong.load(), 1);
        // The weak count stands at one although no weak pointer was made.
        EXPECT_EQ(p->refCounts()->weak.load(), 1);
        lang::Ptr<Tracked> q = p;
        EXPECT_EQ(p->refCounts()->strong.load(), 2);
        q.reset();
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Ptr, CopyOfAnObjectStartsUnshared) {
    int deaths = 0;
    lang::Ptr<Tracked> p(new Tracked(&deaths));
    Tracked copy(*p);
    EXPECT_EQ(copy.refCounts(), nullptr);
    {
        Tracked* shared = new Tracked(copy);
        lang::Ptr<Tracked> q(shared);
        EXPECT_EQ(p->refCounts()->strong.load(), 1);
    }
    // Only the heap copy has died; copy and the original share the counter but still live.
    EXPECT_EQ(deaths, 1);
}

TEST(Ptr, UnsharedObjectsAndNullPointers) {
    int deaths = 0;
    delete new Tracked(&deaths);
    EXPECT_EQ(deaths, 1);
    lang::Ptr<Tracked> empty;
    EXPECT_FALSE(empty);
    empty = nullptr;
    EXPECT_TRUE(empty == nullptr);
}

TEST(Ptr, RacingFirstReferencesLeaveOneBlock) {
    for (int round = 0; round < 200; ++round) {
        int deaths = 0;
        auto* object = new Tracked(&deaths);
        lang::Ptr<Tracked> a, b;
        std::thread t1([&] { a = object; });
        std::thread t2([&] { b = object; });
        t1.join();
        t2.join();
        // Two separate blocks would show a count of one here, and each would delete the object.
        ASSERT_EQ(object->refCounts()->strong.load(), 2);
        a.reset();
        b.reset();
        ASSERT_EQ(deaths, 1);
    }
}

} // namespace
