/*
 * Checks how SystemFont measures text, places it by anchor and draws it as a label image. A draw
 * looks up the label in the shared LabelPool, rasterises it if it is not there, and sends one blit
 * to the context, which the tests read back as a rectangle. The pool is a single object that
 * outlives the fixture, so tests compare its counts with values taken beforehand, not with fixed
 * numbers.
 */
#include "game/SystemFont.h"
#include "GameTestSupport.h"
#include "TestFonts.h"
#include "game/LabelPool.h"

#include <algorithm>

namespace game {
namespace {

using gr::test::RecordingContext;

const gr::Color WHITE(1, 1, 1, 1);
const gr::Color BLACK(0, 0, 0, 1);

class SystemFontTest : public ::testing::Test {
protected:
    // Each call makes a new font object. Calls with equal arguments give equal settings, which the
    // test of shared labels relies on.
    lang::Ptr<SystemFont> font(int strokeSize = 0, const gr::Color& fill = WHITE) {
        return lang::Ptr<SystemFont>(
            new SystemFont(context.ptr(), "DejaVuSans", 16, fill, 0, strokeSize, BLACK));
    }
    int whole(const std::string& text) { return plain->getStringWidth(text, 0, IFont::WHOLE_TEXT); }
    int height(const std::string& text) { return plain->getStringHeight(text, 0, IFont::WHOLE_TEXT); }

    lang::Ptr<RecordingContext> context{new RecordingContext};
    // Built by font(), which uses context. Members are initialised in the order of declaration, so
    // context has to stay above this line.
    lang::Ptr<SystemFont> plain = font();
    LabelPool& pool = LabelPool::getInstance();
};

TEST_F(SystemFontTest, ConstructionErrors) {
    struct Case {
        const char* name;
        int style;
        const char* message;
    };
    // The name is checked before the style: an unknown font with style 1 reports the font.
    // "DejaVuSans" has no bold style here although "DejaVuSans-Bold" is listed as a font of its
    // own.
    const Case cases[] = {
        {"NoSuchFont", 0, "Font NoSuchFont is not available."},
        {"NoSuchFont", 1, "Font NoSuchFont is not available."},
        {"DejaVuSans", 1, "Style Bold is not available for font DejaVuSans."},
        {"DejaVuSans", 2, "Style Italic is not available for font DejaVuSans."},
        {"DejaVuSans", 7, "Style Unknown is not available for font DejaVuSans."},
    };
    const int users = pool.getUsers();
    for (const Case& c : cases) {
        EXPECT_EQ(test::thrown([&] { SystemFont(context.ptr(), c.name, 16, WHITE, c.style, 0, BLACK); }),
                  c.message);
        // No destructor runs for an object whose constructor throws, so a user counted before the
        // throw would stay counted for good.
        EXPECT_EQ(pool.getUsers(), users) << c.name << " " << c.style;
    }
}

TEST_F(SystemFontTest, AvailableFontsAreTheConfiguredOnes) {
    const std::vector<std::string>& names = SystemFont::getAvailableFonts();
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVuSans"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVuSans-Bold"), names.end());
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind("DejaVu", 0), 0u) << name;
    // Every listed name opens.
    for (const std::string& name : names)
        EXPECT_NO_THROW(SystemFont(context.ptr(), name, 12, WHITE, 0, 0, BLACK)) << name;
}

TEST_F(SystemFontTest, MetricsWidthsAndHeights) {
    EXPECT_EQ(plain->getTracking(), 0);
    EXPECT_GT(plain->getMaxAscending(), 10);
    EXPECT_GT(plain->getMaxDescending(), 2);
    EXPECT_EQ(plain->getHeight(), plain->getMaxAscending() + plain->getMaxDescending());
    EXPECT_EQ(whole(""), 0);
    EXPECT_EQ(height(""), 0);
    EXPECT_GT(whole("Hello"), whole("Hell"));
    // The longer line is the width; every line counts in the height.
    EXPECT_EQ(whole("Hi\nWorld!!"), std::max(whole("Hi"), whole("World!!")));
    EXPECT_EQ(height("Hi\nWorld!!"), 2 * height("Hi"));
    // The height counts the lines of the whole text, whatever the selection: code points 3 and 4
    // are just "cd", yet the result is three lines. Widths do follow the selection.
    EXPECT_EQ(plain->getStringHeight("ab\ncd\nef", 3, 2), 3 * height("cd"));
    // first and count are code points, so a selection never splits a UTF-8 sequence.
    EXPECT_EQ(plain->getStringWidth("h\xC3\xA9llo", 1, 3), whole("\xC3\xA9ll"));
    // A count beyond the end is cut to what is left, here the one letter "c".
    EXPECT_EQ(plain->getStringWidth("abc", 2, 100), whole("c"));
    // A start beyond the end selects nothing and gives 0 rather than an error.
    EXPECT_EQ(plain->getStringWidth("abc", 5, 1), 0);
}

TEST_F(SystemFontTest, BoundsFollowTheAnchorAndTheStroke) {
    const int w = whole("Label"), h = height("Label"), ascent = plain->getMaxAscending();
    // The rectangle is relative to the anchor point and given by its edges: the right edge is at 0
    // and the top lies one ascent above the baseline.
    EXPECT_EQ(plain->getStringBounds("Label", Anchor{Anchor::BASELINE, Anchor::RIGHT}, 0, IFont::WHOLE_TEXT),
              gr::Rect(-w, -ascent, 0, h - ascent));
    // Vertical centring uses half the font's height in whole pixels, not half of the measured
    // text. Horizontally both edges are cut toward zero, so a width of 35 gives -17 and 17.
    const int total = plain->getHeight();
    EXPECT_EQ(plain->getStringBounds("Label", Anchor{Anchor::VCENTER, Anchor::HCENTER}, 0, IFont::WHOLE_TEXT),
              gr::Rect(int(-w / 2.f), -(total / 2), int(w / 2.f), h - total / 2));
    EXPECT_EQ(font(3)->getStringBounds("Label", Anchor{Anchor::TOP, Anchor::LEFT}, 0, IFont::WHOLE_TEXT),
              gr::Rect(-3, -3, w + 3, h + 3));
}

TEST_F(SystemFontTest, LabelsAreRasterisedOncePerKey) {
    const size_t labels = pool.getLabelCount();
    plain->draw(context.ptr(), "Score", Anchor(), 0, 0, 1, 1);
    plain->draw(context.ptr(), "Score", Anchor(), 5, 5, 1, 1);
    // Another font object with the same settings shares the label.
    font()->draw(context.ptr(), "Score", Anchor(), 9, 9, 1, 1);
    EXPECT_EQ(pool.getLabelCount(), labels + 1);
    ASSERT_EQ(context->blits.size(), 3u);
    EXPECT_EQ(context->blits[0].image, context->blits[2].image);
    // The fill colour is part of the label's key, so red text gets its own image. The temporary
    // font is gone after this statement, but its label is still counted below.
    font(0, gr::Color(1, 0, 0, 1))->draw(context.ptr(), "Score", Anchor(), 0, 0, 1, 1);
    EXPECT_EQ(pool.getLabelCount(), labels + 2);
    EXPECT_NE(context->blits[3].image, context->blits[0].image);
    // Nothing to draw touches neither the pool nor the context.
    plain->draw(context.ptr(), "", Anchor(), 0, 0, 1, 1);
    // Starting at 3 in a text of three letters leaves an empty selection, which counts as nothing
    // to draw.
    plain->draw(context.ptr(), "abc", 3, 5, Anchor(), 0, 0, 1, 1);
    EXPECT_EQ(pool.getLabelCount(), labels + 2);
    EXPECT_EQ(context->blits.size(), 4u);
}

TEST_F(SystemFontTest, PlacementOfAnchorsAndStroke) {
    const int w = whole("Go"), ascent = plain->getMaxAscending();
    const int lineBox = height("Go");
    plain->draw(context.ptr(), "Go", Anchor(), 10, 20, 1, 1);
    plain->draw(context.ptr(), "Go", Anchor{Anchor::BASELINE, Anchor::RIGHT}, 100, 50, 1, 1);
    plain->draw(context.ptr(), "Go", Anchor{Anchor::TOP, Anchor::HCENTER}, 100, 50, 2, 2);
    lang::Ptr<SystemFont> stroked = font(2);
    stroked->draw(context.ptr(), "Go", Anchor(), 10, 20, 1, 1);
    ASSERT_EQ(context->blits.size(), 4u);
    EXPECT_EQ(test::rectOf(context->blits[0]), (test::BlitRect{10, 20, float(w), float(lineBox)}));
    EXPECT_EQ(test::rectOf(context->blits[1]),
              (test::BlitRect{float(100 - w), float(50 - ascent), float(w), float(lineBox)}));
    // The half width is taken in whole pixels before scaling: with w = 21 the shift is 10 * 2 =
    // 20, not 21, so x is 80 while the drawn width is 42.
    EXPECT_EQ(context->blits[2].x, float(100 - (w / 2) * 2));
    EXPECT_EQ(context->blits[2].width, float(2 * w));
    // The outline widens the label by the stroke on each side and moves it up and left by the stroke.
    EXPECT_EQ(test::rectOf(context->blits[3]), (test::BlitRect{8, 18, float(w + 4), float(lineBox + 4)}));
}

TEST_F(SystemFontTest, LabelBeyondThePoolBudgetIsDrawnWithoutBeingKept) {
    // Puts a small label into the pool first, so that the checks below would also notice if the
    // big one pushed it out.
    plain->draw(context.ptr(), "kept", Anchor(), 0, 0, 1, 1);
    const size_t labels = pool.getLabelCount();
    const uint64_t bytes = pool.getTotalBytes();
    std::string page;
    for (int line = 0; line < 20; ++line)
        page += std::string(40, 'W') + "\n";
    lang::Ptr<SystemFont> big(new SystemFont(context.ptr(), "DejaVuSans", 64, WHITE, 0, 0, BLACK));
    big->draw(context.ptr(), page, Anchor(), 0, 0, 1, 1);
    ASSERT_EQ(context->blits.size(), 2u);
    // Confirms that the page really exceeds the budget, at 4 bytes a pixel. The scale is 1, so the
    // blit has the size of the label.
    EXPECT_GT(uint64_t(context->blits[1].width * context->blits[1].height * 4), LabelPool::BUDGET);
    EXPECT_EQ(pool.getLabelCount(), labels);
    EXPECT_EQ(pool.getTotalBytes(), bytes);
}

TEST_F(SystemFontTest, OversizedLabelsAreRefused) {
    const size_t labels = pool.getLabelCount();
    // The stroke counts on both sides: 2 * 2^30 is 2147483648, already past the int range, and the
    // text adds 9 and 19. The size therefore has to be summed in a wider type to give the numbers
    // in the message.
    lang::Ptr<SystemFont> huge = font(1 << 30);
    EXPECT_EQ(test::thrown([&] { huge->draw(context.ptr(), "x", Anchor(), 0, 0, 1, 1); }),
              "Label of 2147483657 x 2147483667 pixels is too large");
    // Measuring makes no image, so it still works with this stroke.
    EXPECT_EQ(huge->getStringBounds("x", Anchor(), 0, IFont::WHOLE_TEXT).left(), -(1 << 30));
    EXPECT_EQ(pool.getLabelCount(), labels);
    EXPECT_TRUE(context->blits.empty());
}

TEST_F(SystemFontTest, SelectionsDrawWholeCodePoints) {
    plain->draw(context.ptr(), "h\xC3\xA9llo", 1, 2, Anchor(), 0, 0, 1, 1);
    // The label is stored under the selected text alone, so the same letters drawn as a whole text
    // would have the same key. Code points 1 and 2 are the two-byte letter and one "l".
    EXPECT_NE(
        pool.find({"DejaVuSans", "\xC3\xA9l", 16, int32_t(WHITE.toARGB()), 0, int32_t(BLACK.toARGB()), 0}),
        nullptr);
    ASSERT_EQ(context->blits.size(), 1u);
    EXPECT_EQ(context->blits[0].width, float(whole("\xC3\xA9l")));
}

} // namespace
} // namespace game
