/*
 * Exercises the shared pool of labels: eviction by byte budget, lookup by full inputs, emptying
 * with the last user, and the drawing of a single label. The pool is one instance that outlives
 * the tests, so the fixture takes a use in its constructor and gives it back in its destructor,
 * which empties the pool for the next test. Labels made by the fixture's helper get their byte
 * size from the image width alone.
 */
#include "game/LabelPool.h"
#include "GameTestSupport.h"

namespace game {
namespace {

using gr::test::RecordingContext;
using gr::test::RecordingImage;

// Labels are pushed straight into the pool; the pool's users are taken and given back around each test.
class LabelPoolTest : public ::testing::Test {
protected:
    LabelPoolTest() { pool.retain(); }
    // Runs before context is destroyed, so the pool drops its labels while the test still holds
    // their context.
    ~LabelPoolTest() override { pool.release(); }

    // A label of one row of bytes / 4 pixels.
    lang::Ptr<LabelPool::Label> label(uint64_t bytes) {
        // bytes should be a multiple of 4; a remainder is lost in the division.
        return lang::Ptr<LabelPool::Label>(
            new LabelPool::Label(new RecordingImage(context.ptr(), int(bytes / 4), 1), 0));
    }
    static LabelPool::Inputs inputs(int n) { return {"Font", "text " + std::to_string(n), 12, 0, 0, 0, 0}; }

    lang::Ptr<RecordingContext> context{new RecordingContext};
    LabelPool& pool = LabelPool::getInstance();
};

TEST_F(LabelPoolTest, EvictsOldestUntilTheNewLabelFits) {
    struct Case {
        uint64_t newBytes;
        int evicted;
    };
    // 50 labels of 100,000 bytes (5,000,000) already in the pool.
    for (const Case c : {Case{242'880, 0}, Case{300'000, 1}, Case{400'000, 2}}) {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(pool.add(inputs(i), label(100'000).ptr()));
        ASSERT_EQ(pool.getTotalBytes(), 5'000'000u);
        // The total would be 5,242,880, 5,300,000 or 5,400,000. The first fits as it is; dropping
        // one label brings the second to 5,200,000, while the third needs two, since 5,300,000 is
        // still too much.
        ASSERT_TRUE(pool.add(inputs(99), label(c.newBytes).ptr()));
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(pool.find(inputs(i)) == nullptr, i < c.evicted) << c.newBytes << " label " << i;
        EXPECT_EQ(pool.getTotalBytes(), 5'000'000u - 100'000u * uint64_t(c.evicted) + c.newBytes);
        // The fixture's use is the last one, so giving it up empties the pool for the next case;
        // retain takes it back for the destructor.
        pool.release();
        pool.retain();
        EXPECT_EQ(pool.getTotalBytes(), 0u);
    }
}

TEST_F(LabelPoolTest, LookupsDoNotMakeALabelYounger) {
    pool.add(inputs(0), label(4'000'000).ptr());
    pool.add(inputs(1), label(1'000'000).ptr());
    ASSERT_NE(pool.find(inputs(0)), nullptr);
    // 5,400,000 bytes is over the budget, so one label must go. Were the lookup to refresh label
    // 0, label 1 would be evicted in its place.
    pool.add(inputs(2), label(400'000).ptr());
    EXPECT_EQ(pool.find(inputs(0)), nullptr);
    EXPECT_NE(pool.find(inputs(1)), nullptr);
}

TEST_F(LabelPoolTest, LabelLargerThanTheBudgetIsNotKeptAndEvictsNothing) {
    pool.add(inputs(0), label(400'000).ptr());
    // One pixel over the whole budget, so evicting the other label could not make room.
    lang::Ptr<LabelPool::Label> huge = label(LabelPool::BUDGET + 4);
    EXPECT_FALSE(pool.add(inputs(1), huge.ptr()));
    EXPECT_EQ(pool.find(inputs(1)), nullptr);
    EXPECT_NE(pool.find(inputs(0)), nullptr);
    EXPECT_EQ(pool.getTotalBytes(), 400'000u);
    // One that fills the rest of the budget is kept.
    EXPECT_TRUE(pool.add(inputs(2), label(LabelPool::BUDGET - 400'000).ptr()));
    EXPECT_NE(pool.find(inputs(0)), nullptr);
}

TEST_F(LabelPoolTest, EmptiedWhenTheLastUserGoes) {
    // Two uses are held now, the fixture's and this one, so the first release below leaves one.
    pool.retain();
    pool.add(inputs(0), label(400).ptr());
    pool.release();
    EXPECT_NE(pool.find(inputs(0)), nullptr);
    pool.release();
    EXPECT_EQ(pool.find(inputs(0)), nullptr);
    EXPECT_EQ(pool.getTotalBytes(), 0u);
    EXPECT_EQ(pool.getLabelCount(), 0u);
    // Balances the release in the fixture's destructor.
    pool.retain();
}

TEST_F(LabelPoolTest, KeyHashesEveryByteAndLabelsMatchTheirWholeInputs) {
    EXPECT_EQ(LabelPool::hash({"", "", 0, 0, 0, 0, 0}), 177573ull * 33 * 33 * 33 * 33);
    // Texts differing only after a zero byte are different labels.
    const LabelPool::Inputs a{"F", std::string("ab\0c", 4), 12, 0, 0, 0, 0};
    const LabelPool::Inputs b{"F", std::string("ab\0d", 4), 12, 0, 0, 0, 0};
    EXPECT_NE(LabelPool::hash(a), LabelPool::hash(b));
    // Size 1 with fill 0 hashes like size 0 with fill 33; they still do not share a label.
    const LabelPool::Inputs c{"F", "x", 1, 0, 0, 0, 0}, d{"F", "x", 0, 33, 0, 0, 0};
    ASSERT_EQ(LabelPool::hash(c), LabelPool::hash(d));
    lang::Ptr<LabelPool::Label> first = label(400);
    pool.add(c, first.ptr());
    EXPECT_EQ(pool.find(d), nullptr);
    pool.add(d, label(400).ptr());
    // Adding d must neither replace nor hide c, though their hashes are equal.
    EXPECT_EQ(pool.find(c), first.ptr());
    EXPECT_EQ(pool.getLabelCount(), 2u);
}

TEST_F(LabelPoolTest, LabelDrawsItsRectangleScaledAndRefusesShortPixels) {
    lang::Ptr<LabelPool::Label> l(
        new LabelPool::Label(new RecordingImage(context.ptr(), 20, 10, &context->blits), 2));
    // The inset of 2 comes off both sides: 20 - 4 = 16 and 10 - 4 = 6. Drawing reads from (2, 2)
    // and scales by 2 and 3, giving 32 x 18.
    EXPECT_EQ(l->getWidth(), 16);
    EXPECT_EQ(l->getHeight(), 6);
    l->draw(context.ptr(), 5, 7, 2, 3);
    ASSERT_EQ(context->blits.size(), 1u);
    const auto& b = context->blits[0];
    EXPECT_EQ((std::vector<int>(b.source, b.source + 4)), (std::vector<int>{2, 2, 16, 6}));
    EXPECT_EQ(test::rectOf(b), (test::BlitRect{5, 7, 32, 18}));
    // One byte short of the full 20 x 10 image at 4 bytes a pixel, border included.
    std::vector<uint8_t> pixels(20 * 10 * 4 - 1);
    EXPECT_NE(test::thrown([&] { l->setPixels(pixels.data(), pixels.size()); }), "no exception");
}

} // namespace
} // namespace game
