/*
 * Drives the small account widgets through a simulated screen and checks their geometry, touch
 * handling and callbacks. Most tests create a driver first, for a phone or a pad, since sizes
 * follow the screen's idiom; those that add up text widths then install a stub metric. Touch tests
 * attach the widget to the screen's root and send touches or taps through the driver. The layout
 * constants keep state for the whole process and are therefore checked in child processes.
 */
#include "UiDriver.h"

#include "veltra/identity/SAccountNotVerifiedView.h"
#include "veltra/identity/SBaseView.h"
#include "veltra/identity/SErrorPopup.h"
#include "veltra/identity/SGenderView.h"
#include "veltra/identity/SLabel.h"
#include "veltra/identity/SLayoutConstants.h"
#include "veltra/identity/SLinkLabel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nbx::test {
namespace {

// Seven points per byte, 15 high: widths that the tests can add up.
void useStubMetric() {
    ui::setTextMeasure([](const std::string& text, const ui::Font&) { return ui::Size{7.0 * double(text.size()), 15}; });
}

TEST(SErrorPopupTest, ABubbleHasAMinimumWidthAndHangsBelowItsField) {
    UiDriver driver;
    useStubMetric();
    SErrorPopup popup;
    popup.setText("Wrong");
    EXPECT_EQ(popup.naturalSize(), (ui::Size{35 + 20, 15 + 20}));
    // The bubble's right edge lies 8 past the field's, 100 + 120 + 8 = 228, and its top 2 above
    // the field's bottom, 50 + 30 - 2 = 78. The width is the minimum of 211, as the natural 55 is
    // less; the height stays natural.
    popup.anchorToRect({100, 50, 120, 30});
    EXPECT_EQ(popup.frame(), (ui::Rect{17, 78, 211, 35}));
    // Never left of the screen or above it.
    popup.anchorToRect({0, 50, 100, 30});
    // Unclamped, x would be 100 + 8 - 211 = -103.
    EXPECT_EQ(popup.frame().x, 0);
    popup.anchorToRect({0, 0, 0, 0});
    // Here y would be 0 + 0 - 2 = -2.
    EXPECT_EQ(popup.frame().y, 0);
    // A long text wraps into its two lines within 220 points.
    popup.setText("Please enter a valid email address for the account please");
    // 57 bytes make 399 points, too wide for one line of 220 but not for two.
    const ui::Size two = popup.naturalSize();
    EXPECT_EQ(two.height, 2 * 15 + 20);
    EXPECT_LE(two.width, 220 + 20);
    EXPECT_EQ(popup.image().name, "error_popup_one_row");
    EXPECT_EQ(popup.image().leftCap, 40);
}

TEST(SErrorPopupTest, OnATabletTheBubbleIsLarger) {
    UiDriver driver(padScreen());
    useStubMetric();
    SErrorPopup popup;
    popup.setText("Wrong");
    EXPECT_EQ(popup.naturalSize(), (ui::Size{35 + 30, 15 + 30}));
    popup.anchorToRect({400, 50, 120, 30});
    // The same rule with a pad's numbers: the right edge lies 12 past the field's, the minimum
    // width is 312, and the height is 15 + 30.
    EXPECT_EQ(popup.frame(), (ui::Rect{520 + 12 - 312, 78, 312, 45}));
    EXPECT_EQ(popup.label().font().size, 18);
    EXPECT_EQ(popup.image().topCap, 30);
}

TEST(SLabelTest, TextSitsTenPointsLowerOrFifteenOnATablet) {
    {
        // The block destroys the phone's driver before the pad's is made, so the two never
        // overlap.
        UiDriver driver;
        // The top moves down and the height shrinks by as much, so the bottom edge stays at 40.
        EXPECT_EQ(SLabel::textRect({0, 0, 100, 40}), (ui::Rect{0, 10, 100, 30}));
    }
    UiDriver driver(padScreen());
    EXPECT_EQ(SLabel::textRect({0, 0, 100, 40}), (ui::Rect{0, 15, 100, 25}));
}

class SLinkLabelTest : public ::testing::Test {
protected:
    SLinkLabelTest() {
        link->setFrame({20, 30, 100, 20});
        link->setText("Terms");
        link->setTextColor(ui::Color::white());
        driver.screen().root().addSubview(link);
    }
    UiDriver driver;
    std::shared_ptr<SLinkLabel> link = std::make_shared<SLinkLabel>("https://example.org/eula");
};

TEST_F(SLinkLabelTest, ATouchEndingInsideOpensTheAddressOnce) {
    // The point (70, 40) is the middle of the link, whose frame runs from (20, 30) to (120, 50).
    // The colour is red only while the touch lasts, then the one set before returns.
    driver.screen().touchBegan(1, {70, 40});
    EXPECT_EQ(link->textColor(), ui::Color::redColor());
    driver.screen().touchEnded(1, {70, 40});
    EXPECT_EQ(link->textColor(), ui::Color::white());
    EXPECT_EQ(driver.opened, std::vector<std::string>{"https://example.org/eula"});
    // The far edge still counts as inside.
    driver.screen().touchBegan(2, {70, 40});
    driver.screen().touchEnded(2, {120, 50});
    EXPECT_EQ(driver.opened.size(), 2u);
}

TEST_F(SLinkLabelTest, ATouchEndingOutsideOrAnEmptyAddressOnlyFlashes) {
    // The touch starts on the link and ends far outside its frame, so nothing opens, but the
    // colour must still be restored.
    driver.drag({70, 40}, {200, 200});
    EXPECT_TRUE(driver.opened.empty());
    EXPECT_EQ(link->textColor(), ui::Color::white());
    link->setURL("");
    driver.screen().touchBegan(3, {70, 40});
    EXPECT_EQ(link->textColor(), ui::Color::redColor());
    driver.screen().touchEnded(3, {70, 40});
    EXPECT_EQ(link->textColor(), ui::Color::white());
    EXPECT_TRUE(driver.opened.empty());
    // Only https addresses leave the process.
    link->setURL("http://example.org/eula");
    driver.tap(*link);
    EXPECT_TRUE(driver.opened.empty());
}

TEST(SGenderViewTest, TappingSwitchesTheImagesAndReportsEveryTap) {
    UiDriver driver;
    useStubMetric();
    std::vector<int> reported;
    auto row = std::make_shared<SGenderView>([&](int32_t g) { reported.push_back(g); });
    row->setFrame({0, 100, 320, 22});
    driver.screen().root().addSubview(row);
    // Layout runs before the taps so that the buttons have their frames by then.
    driver.screen().root().layoutIfNeeded();
    EXPECT_EQ(row->gender(), 0);
    driver.tap(row->maleButton());
    driver.tap(row->femaleButton());
    EXPECT_EQ(row->gender(), 2);
    EXPECT_EQ(row->femaleButton().image().name, "agequery_radio_button_on");
    EXPECT_EQ(row->maleButton().image().name, "agequery_radio_button_off");
    // The female button is already on, yet this tap is reported too: the callback follows taps,
    // not changes of the value.
    driver.tap(row->femaleButton());
    EXPECT_EQ(reported, (std::vector<int>{1, 2, 2}));
}

TEST(SGenderViewTest, TheRowIsCentredOrStartsAtZeroWhenTooWide) {
    UiDriver driver;
    useStubMetric();
    SGenderView row;
    const double content = row.computeSize();
    // "Gender" 42 wide; each button its title, a 15-point radio and 10 points of content inset each side.
    EXPECT_EQ(content, 42 + (28 + 15 + 20) + (42 + 15 + 20) + 2 * 10);
    EXPECT_EQ(row.titleLabel().frame().height, 15);
    row.setFrame({0, 0, 320, 22});
    row.layoutSubviews();
    // The content is 42 + 63 + 77 + 20 = 202, so the row starts at (320 - 202) / 2 = 59.
    // Vertically, the 15-high title in a row of 22 gives 3.5.
    EXPECT_EQ(row.titleLabel().frame().x, (320 - content) / 2);
    EXPECT_EQ(row.titleLabel().frame().y, 3.5);
    row.setFrame({0, 0, 100, 22});
    row.layoutSubviews();
    // Centring 202 in 100 would give -51; the start is held at 0, and the content runs over the
    // right edge instead.
    EXPECT_EQ(row.titleLabel().frame().x, 0);
    EXPECT_EQ(row.maleButton().frame().x, 42 + 10);
}

TEST(SBaseViewTest, TheBlockRunsAfterEachLayout) {
    int layouts = 0;
    SBaseView view([&] { ++layouts; });
    // A new view needs layout, so this first call already counts. The last of the three calls
    // finds nothing to do and must not run the block again.
    view.layoutIfNeeded();
    view.setNeedsLayout();
    view.layoutIfNeeded();
    view.layoutIfNeeded();
    EXPECT_EQ(layouts, 2);
}

TEST(SLayoutConstantsTest, APadScalesTheConstantsOncePerProcess) {
    // Once per process, so in a fresh process of its own: the death test runs the program anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reports through its exit code, 0 when the values are right. The second
    // scaling call must change nothing: the text size goes from 12 to 18 once and stays there.
    EXPECT_EXIT(
        {
            UiDriver driver(padScreen());
            SLayoutConstants::scaleForIdiom();
            SLayoutConstants::scaleForIdiom();
            const auto& c = SLayoutConstants::get();
            std::exit(c.textSize == 18 && c.closeSize == 45 && c.titleTop == 171 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Another child, so the pad's scaling above cannot show here and the phone's 12 remains.
    EXPECT_EXIT(
        {
            UiDriver driver;
            SLayoutConstants::scaleForIdiom();
            std::exit(SLayoutConstants::get().textSize == 12 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class SAccountNotVerifiedViewTest : public UiBundle {};

TEST_F(SAccountNotVerifiedViewTest, LoadsThePortraitLayoutOnAPortraitPhoneAndSetsItsTexts) {
    UiDriver driver;
    // The recorder must exist before the view is loaded in order to catch errors logged during
    // loading.
    LogRecorder log;
    auto view = SAccountNotVerifiedView::accountNotVerifiedView();
    EXPECT_FALSE(logged(log, "", lang::log::ERROR));
    EXPECT_EQ(view->frame(), (ui::Rect{10, 115, 300, 250}));
    EXPECT_EQ(view->mainLabel->text(), "YOU HAVE NOT VERIFIED YOUR ACCOUNT YET!");
    EXPECT_EQ(view->mainLabel->font(), (ui::Font{ui::TITLE_FACE, 17}));
    EXPECT_EQ(view->verificationEmailSent->text(), "A verification email has been re-sent to:");
    EXPECT_EQ(view->PleaseActivateLabel->font().name, ui::BODY_FACE);
    EXPECT_EQ(view->verificationEmail->font().name, ui::BODY_FACE);
    EXPECT_EQ(view->okButton->image(ui::Button::HIGHLIGHTED).name, "button_ok_down");
}

TEST_F(SAccountNotVerifiedViewTest, ATabletOrALandscapeApplicationTakesThePlainLayout) {
    {
        UiDriver driver(padScreen());
        auto view = SAccountNotVerifiedView::accountNotVerifiedView();
        // Centred both ways on 768 x 1024: (768 - 440) / 2 = 164 and (1024 - 230) / 2 = 397.
        EXPECT_EQ(view->frame(), (ui::Rect{164, 397, 440, 230}));
    }
    UiDriver driver(landscapePhoneScreen());
    auto view = SAccountNotVerifiedView::accountNotVerifiedView();
    EXPECT_EQ(view->frame(), (ui::Rect{20, 40, 440, 230}));
}

} // namespace
} // namespace nbx::test
