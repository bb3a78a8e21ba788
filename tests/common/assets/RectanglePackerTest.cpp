/*
 * Tests RectanglePacker at two levels: pack, which spreads rectangles over as many bins as needed
 * and shrinks them, and insert, which fills the free rectangles of one bin. Small inputs with
 * exact expected positions pin down the order of placement and the choice among free spaces. A
 * seeded run over 2000 rectangles then checks the rules that hold for any layout. The helpers give
 * rectangles their input index as id, which is how placed ones are traced back.
 */
#include "assets/RectanglePacker.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace {

PackRect rect(int32_t id, int32_t w, int32_t h) {
    PackRect r;
    r.id = id;
    r.w = w;
    r.h = h;
    return r;
}

// The size of the list before each insertion serves as the id, so the ids run from 0 in input
// order.
std::vector<PackRect> rects(std::initializer_list<std::pair<int32_t, int32_t>> sizes) {
    std::vector<PackRect> out;
    for (const auto& [w, h] : sizes)
        out.push_back(rect(static_cast<int32_t>(out.size()), w, h));
    return out;
}

struct Placed {
    int32_t id, x, y;
};

void expectBin(const PackBin& bin, int32_t width, int32_t height, const std::vector<Placed>& placed) {
    EXPECT_EQ(bin.width, width);
    EXPECT_EQ(bin.height, height);
    // Has to be an ASSERT: it leaves the function on a mismatch, before the loop indexes both
    // lists.
    ASSERT_EQ(bin.rects.size(), placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(bin.rects[i].id, placed[i].id) << i;
        EXPECT_EQ(bin.rects[i].x, placed[i].x) << i;
        EXPECT_EQ(bin.rects[i].y, placed[i].y) << i;
    }
}

TEST(RectanglePacker, ShrinksEachBinToWhatItHolds) {
    EXPECT_TRUE(RectanglePacker::pack({}, {}).empty());

    auto bins = RectanglePacker::pack(rects({{100, 50}}), {1024, false});
    ASSERT_EQ(bins.size(), 1u);
    expectBin(bins[0], 100, 50, {{0, 0, 0}});

    bins = RectanglePacker::pack(rects({{10, 10}, {10, 10}, {10, 10}, {10, 10}}), {1024, false});
    ASSERT_EQ(bins.size(), 1u);
    // The second square goes below the first and the third starts a new column, so the result is
    // 20 x 20 and not a row of 40 x 10.
    expectBin(bins[0], 20, 20, {{0, 0, 0}, {1, 0, 10}, {2, 10, 0}, {3, 10, 10}});
}

TEST(RectanglePacker, RectangleLargerThanABinFails) {
    // Each pair exceeds the limit of 1024 by one on a single side, so width and height are tested
    // separately. The 10 x 10 placed first does not rescue the call.
    for (const auto& [w, h] : {std::pair{1025, 1}, {1, 1025}}) {
        try {
            RectanglePacker::pack(rects({{10, 10}, {w, h}}), {1024, false});
            FAIL() << w << " x " << h;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "INTERNAL ERROR: Rectangle packer failed");
        }
    }
    // std::invalid_argument is itself a std::logic_error, so naming the narrower type separates a
    // side of zero or less from a rectangle that merely does not fit.
    EXPECT_THROW(RectanglePacker::pack(rects({{0, 10}}), {}), std::invalid_argument);
    EXPECT_THROW(RectanglePacker::pack(rects({{10, -1}}), {}), std::invalid_argument);
}

// 60 x 60 and 50 x 20 fill the first bin until 100 x 100 does not fit; 10 x 10 waits for the next
// round although it would fit, then goes to the leftover of the first (already shrunk) bin.
TEST(RectanglePacker, TakesRectanglesInInputOrderAndOffersEarlierBinsFirst) {
    const auto bins = RectanglePacker::pack(rects({{60, 60}, {50, 20}, {100, 100}, {10, 10}}), {100, false});
    ASSERT_EQ(bins.size(), 2u);
    // The height is 60 + 20 = 80. Beside the 50 x 20 a strip from x 50 to 60 stays free within the
    // shrunk bin, and the 10 x 10 lands there at (50, 60).
    expectBin(bins[0], 60, 80, {{0, 0, 0}, {1, 0, 60}, {3, 50, 60}});
    expectBin(bins[1], 100, 100, {{2, 0, 0}});
}

TEST(RectanglePacker, TiesGoToTheFreeRectangleThatSortsFirst) {
    PackBin bin;
    bin.width = bin.height = 100;
    // All four spaces fit a 10 x 10 exactly, so only their order can decide. It goes by x and then
    // y: (0, 50) is taken first and (0, 80) next.
    for (const auto& [x, y] : {std::pair{50, 0}, {0, 80}, {0, 50}, {70, 70}})
        bin.freeRects.insert(PackRect{0, 10, 10, x, y});
    size_t next = 0;
    const auto input = rects({{10, 10}, {10, 10}});
    EXPECT_EQ(RectanglePacker::insert(bin, input, next, {}, false), 2);
    EXPECT_EQ(next, 2u);
    expectBin(bin, 100, 100, {{0, 0, 50}, {1, 0, 80}});

    // A strictly better fit later in the set still wins.
    PackBin loose;
    loose.freeRects.insert(PackRect{0, 30, 30, 0, 0});
    // Leaves 2 on each side where the 30 x 30 leaves 20, so the position in the set matters only
    // between equal fits.
    loose.freeRects.insert(PackRect{0, 12, 12, 50, 50});
    next = 0;
    RectanglePacker::insert(loose, rects({{10, 10}}), next, {}, false);
    EXPECT_EQ(loose.rects[0].x, 50);
}

TEST(RectanglePacker, InsertStopsAtTheFirstRectangleThatDoesNotFit) {
    PackBin bin;
    bin.width = bin.height = 20;
    bin.freeRects.insert(PackRect{0, 20, 20});
    size_t next = 0;
    // 20 x 10 fits and 30 x 5 is too wide for the bin. The 5 x 5 would still fit but is not tried,
    // so next stays at 1, the index where the following bin has to continue.
    EXPECT_EQ(RectanglePacker::insert(bin, rects({{20, 10}, {30, 5}, {5, 5}}), next, {}, false), 1);
    EXPECT_EQ(next, 1u);

    PackBin tiny;
    tiny.freeRects.insert(PackRect{0, 5, 5});
    next = 0;
    // With the last argument true, failing to place the rectangle throws instead of returning 0.
    EXPECT_THROW(RectanglePacker::insert(tiny, rects({{6, 6}}), next, {}, true), std::logic_error);
}

struct PropertyCase {
    bool rotation;
    int32_t maxAlign;
};

class RectanglePackerProperty : public testing::TestWithParam<PropertyCase> {};

TEST_P(RectanglePackerProperty, NoOverlapAndEverythingInsideItsBin) {
    // A fixed seed repeats the same input on each run with a given standard library; the
    // distributions may differ between libraries.
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int32_t> side(1, 120), align(1, GetParam().maxAlign);
    std::vector<PackRect> input;
    for (int32_t id = 0; id < 2000; ++id) {
        // The added 1 keeps the height above zero, as with 1 / 3 + 1 = 1. Neither side exceeds
        // 121, so each rectangle fits a bin of 1024.
        PackRect r = rect(id, side(random), side(random) / (id % 3 + 1) + 1);
        r.alignX = align(random);
        r.alignY = align(random);
        // Gives the largest remainder the alignment allows: with alignX 4 the offset is 3, so x
        // must be 3, 7, 11 and so on.
        r.offsetX = r.alignX - 1;
        input.push_back(r);
    }
    const auto bins = RectanglePacker::pack(input, {1024, GetParam().rotation});
    std::vector<int> seen(input.size(), 0);
    for (const PackBin& bin : bins) {
        ASSERT_LE(bin.width, 1024);
        ASSERT_LE(bin.height, 1024);
        for (size_t i = 0; i < bin.rects.size(); ++i) {
            const PackRect& a = bin.rects[i];
            ++seen.at(a.id);
            const PackRect& in = input[a.id];
            // Only the lowest bit says whether the sides were swapped.
            const bool turned = a.turned & 1;
            ASSERT_EQ(a.w, turned ? in.h : in.w);
            ASSERT_EQ(a.h, turned ? in.w : in.h);
            ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= bin.width && a.y + a.h <= bin.height) << a.id;
            if (!turned) {
                ASSERT_EQ(a.x % in.alignX, in.offsetX % in.alignX) << a.id;
                ASSERT_EQ(a.y % in.alignY, in.offsetY % in.alignY) << a.id;
            }
            for (size_t j = i + 1; j < bin.rects.size(); ++j) {
                const PackRect& b = bin.rects[j];
                // Edges may touch: a rectangle at x 0 with width 10 and another at x 10 do not
                // overlap, because the comparisons are strict.
                ASSERT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                    << a.id << " overlaps " << b.id;
            }
        }
    }
    // A count of 1 for each id rules out both lost rectangles and ones placed twice.
    for (size_t id = 0; id < seen.size(); ++id)
        ASSERT_EQ(seen[id], 1) << id;
}

// Rotation runs only with alignment 1, so the remainder checks have real work only in the second
// case.
INSTANTIATE_TEST_SUITE_P(Mixed, RectanglePackerProperty,
                         testing::Values(PropertyCase{false, 1}, PropertyCase{false, 4},
                                         PropertyCase{true, 1}));

} // namespace
