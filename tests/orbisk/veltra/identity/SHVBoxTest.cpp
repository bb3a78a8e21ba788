/*
 * Checks SHVBox's placing of children in one centred row or in two. The fixture replaces text
 * measuring with its own table, so a test chooses the width of each label. A layout test adds
 * children, sets the frame, forces layout and reads frames back by child index.
 */
#include "UiDriver.h"

#include "veltra/identity/SHVBox.h"
#include "veltra/ui/Label.h"

#include <gtest/gtest.h>

#include <map>

namespace nbx::test {
namespace {

// Labels whose texts measure what the table says, 20 high.
class SHVBoxTest : public ::testing::Test {
protected:
    SHVBoxTest() {
        ui::setTextMeasure([this](const std::string& text, const ui::Font&) {
            auto it = widths.find(text);
            return ui::Size{it == widths.end() ? 0 : it->second, 20};
        });
    }
    // The frame starts 1 wide, so the right width later must come from the measured text. The
    // table is keyed by text: labels sharing one would share its latest width.
    std::shared_ptr<ui::Label> label(const std::string& text, double width, double height = 20) {
        widths[text] = width;
        auto l = std::make_shared<ui::Label>();
        l->setText(text);
        l->setFrame({0, 0, 1, height});
        box->addSubview(l);
        return l;
    }
    ui::Rect frameOf(size_t i) const { return box->subviews()[i]->frame(); }

    UiDriver driver;
    std::map<std::string, double> widths;
    std::shared_ptr<SHVBox> box = std::make_shared<SHVBox>();
};

TEST_F(SHVBoxTest, OneRowIsCentredWithItsGaps) {
    label("a", 100);
    label("b", 40);
    label("c", 60);
    box->setSpacing(4);
    box->setFrame({0, 0, 300, 20});
    box->layoutIfNeeded();
    // 200 of labels and two gaps of 4 make 208, so the row starts at (300 - 208) / 2 = 46.
    EXPECT_EQ(box->contentSize(), 208);
    EXPECT_FALSE(box->isTwoRowLayout());
    EXPECT_EQ(frameOf(0), (ui::Rect{46, 0, 100, 20}));
    EXPECT_EQ(frameOf(1), (ui::Rect{150, 0, 40, 20}));
    EXPECT_EQ(frameOf(2), (ui::Rect{194, 0, 60, 20}));
}

TEST_F(SHVBoxTest, TooWideWrapsIntoASecondRowCentredWithoutGaps) {
    label("a", 100);
    label("b", 40);
    label("c", 60);
    box->setSpacing(4);
    box->setFrame({0, 0, 150, 20});
    box->layoutIfNeeded();
    EXPECT_TRUE(box->isTwoRowLayout());
    EXPECT_EQ(box->calculateElementsInFirstRow(), 2u);
    // The gap is left out when centring, (150 - 140) / 2 = 5, yet still separates the children.
    // The second row starts at the same left edge.
    EXPECT_EQ(frameOf(0), (ui::Rect{5, 0, 100, 20}));
    EXPECT_EQ(frameOf(1), (ui::Rect{109, 0, 40, 20}));
    EXPECT_EQ(frameOf(2), (ui::Rect{5, 20, 60, 20}));
}

TEST_F(SHVBoxTest, FittingOnlyWithoutGapsSetsTwoRowsAndKeepsAllInTheFirst) {
    label("a", 100);
    label("b", 48);
    // 100 + 48 fits into 150, but with the gap it comes to 152.
    box->setSpacing(4);
    box->setFrame({0, 0, 150, 40});
    box->layoutIfNeeded();
    EXPECT_TRUE(box->isTwoRowLayout());
    EXPECT_EQ(box->calculateElementsInFirstRow(), 2u);
    // Centred by the plain sum, and in two-row mode every child sits at the row's top.
    EXPECT_EQ(frameOf(0), (ui::Rect{1, 0, 100, 20}));
    EXPECT_EQ(frameOf(1), (ui::Rect{105, 0, 48, 20}));
}

TEST_F(SHVBoxTest, InOneRowALowerChildSitsOnTheBottomEdge) {
    label("a", 50, 10);
    label("b", 50, 40);
    box->setFrame({0, 0, 300, 30});
    box->layoutIfNeeded();
    // 30 - 10 = 20, while a child taller than the box stays at 0, not -10.
    EXPECT_EQ(frameOf(0).y, 20);
    EXPECT_EQ(frameOf(1).y, 0);
}

TEST_F(SHVBoxTest, LabelWidthsRoundToTheNearestPointWithHalvesUp) {
    label("x", 57.4);
    label("y", 57.5);
    // computeSize resizes the labels itself; no layout runs here.
    EXPECT_EQ(box->computeSize(), 57 + 58);
    EXPECT_EQ(frameOf(0).width, 57);
    EXPECT_EQ(frameOf(1).width, 58);
    // Children that are not labels keep their widths; no children, no width.
    auto plain = std::make_shared<ui::View>(ui::Rect{0, 0, 7.25, 5});
    box->addSubview(plain);
    box->setSpacing(1);
    EXPECT_EQ(box->computeSize(), 57 + 58 + 7.25 + 2);
    EXPECT_EQ(SHVBox().computeSize(), 0);
}

} // namespace
} // namespace nbx::test
