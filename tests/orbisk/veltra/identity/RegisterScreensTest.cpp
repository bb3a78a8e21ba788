/*
 * Drives the two registration screens with simulated taps, wheel turns and key presses under a
 * fixed clock, noon GMT on 15 June 2016. The step 1 tests follow a date from the picker's row to
 * the box's text and then to the recorded value, and check when the legal links open. The step 2
 * test checks which popup is visible and which field has the focus. Language and web site address
 * are changed by some tests and put back in TearDown.
 */
#include "TestWallClock.h"
#include "UiDriver.h"

#include "veltra/identity/SHVBox.h"
#include "veltra/identity/SRegisterView1.h"
#include "veltra/identity/SRegisterView2.h"

#include <gtest/gtest.h>

#include <ctime>

namespace nbx::test {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so 2016, 6, 15 is stored as 116, 5, 15. timegm reads
// the fields as UTC, so the local zone has no influence.
int64_t gmtNoon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return int64_t(timegm(&t));
}

class RegisterScreensTest : public UiBundle {
protected:
    // Both settings live outside the fixture and would otherwise carry over into the next test.
    void TearDown() override {
        forgetChosenLanguage();
        SUtils::setWebSiteAddress("");
        UiBundle::TearDown();
    }
    // The view must hang in the driver's screen before a tap can reach it.
    std::shared_ptr<SRegisterView1> shownStep1() {
        auto view = SRegisterView1::registerView1();
        driver.screen().root().addSubview(view);
        return view;
    }

    // Zone and clock are declared first so that they are in force before the driver and any screen
    // are built.
    TimeZone zone{"UTC"};
    TestWallClock clock{gmtNoon(2016, 6, 15)};
    UiDriver driver;
};

TEST_F(RegisterScreensTest, ThePickersOfferTheDaysMonthsAndYearsToThisOne) {
    auto view = shownStep1();
    // 1900 to 2016 inclusive makes 117 rows, with row 0 for 1900.
    EXPECT_EQ(view->yearFieldPicker->rows(), 2016 - 1899);
    EXPECT_EQ(view->yearFieldPicker->title(2016 - 1900), "2016");
    EXPECT_EQ(view->yearFieldPicker->title(0), "1900");
    EXPECT_EQ(view->dayFieldPicker->rows(), 31);
    EXPECT_EQ(view->monthFieldPicker->rows(), 12);
    EXPECT_EQ(view->monthFieldPicker->title(2), "Mar");
    // Today is preselected.
    EXPECT_EQ(view->dayFieldPicker->selectedRow(), 14);
    // Rows count from 0, so June is row 5, and 2016 is row 2016 - 1900 = 116.
    EXPECT_EQ(view->monthFieldPicker->selectedRow(), 5);
    EXPECT_EQ(view->yearFieldPicker->selectedRow(), 116);
    EXPECT_EQ(view->dayFieldPicker->borderWidth(), 1);
}

TEST_F(RegisterScreensTest, ABoxOpensItsPickerAtItsValueAndClosingRecordsIt) {
    auto view = shownStep1();
    // An empty year box opens at this year.
    view->yearFieldPicker->selectRow(3);
    // Row 3 was selected just before, so finding row 116 shows that opening moves the wheel and
    // does not keep its old place.
    driver.tap(*view->yearTextField);
    EXPECT_FALSE(view->yearFieldPicker->isHidden());
    EXPECT_EQ(view->yearFieldPicker->selectedRow(), 116);
    EXPECT_EQ(view->yearTextField->background().name, "corvelle_datemonthyear_button_up");
    // Turning the open wheel shows the entry in the box after three blanks.
    view->yearFieldPicker->spinTo(100);
    EXPECT_EQ(view->yearTextField->text(), "   2000");
    driver.tap(*view->yearTextField);
    EXPECT_TRUE(view->yearFieldPicker->isHidden());
    // Row 100 stands for 1900 + 100. The value is read after the closing tap, which records it.
    EXPECT_EQ(view->year(), 2000);
    EXPECT_EQ(view->yearTextField->background().name, "corvelle_datemonthyear_button");
    // A box showing the third month opens on the third row; closing records position 2.
    view->monthTextField->setText("   Mar");
    LogRecorder log;
    driver.tap(*view->monthTextField);
    EXPECT_EQ(view->monthFieldPicker->selectedRow(), 2);
    EXPECT_TRUE(logged(log, "RegisterView1 - monthTextFieldpressed 2", lang::log::DEBUG));
    driver.tap(*view->monthTextField);
    // month() is the row position from 0, so March is 2, while year() above is the calendar year.
    EXPECT_EQ(view->month(), 2);
    // A turn of a hidden picker changes no box.
    view->dayFieldPicker->spinTo(9);
    EXPECT_EQ(view->dayTextField->text(), "");
}

TEST_F(RegisterScreensTest, OnePickerAtATimeAndATapOnItRecordsAndClosesIt) {
    auto view = shownStep1();
    driver.tap(*view->dayTextField);
    driver.tap(*view->monthTextField);
    // Opening the month closes the day picker and gives the day box its closed background again.
    EXPECT_TRUE(view->dayFieldPicker->isHidden());
    EXPECT_FALSE(view->monthFieldPicker->isHidden());
    EXPECT_EQ(view->dayTextField->background().name, "corvelle_datemonthyear_button");
    view->monthFieldPicker->spinTo(7);
    driver.tap(*view->monthFieldPicker);
    EXPECT_TRUE(view->monthFieldPicker->isHidden());
    // Position 7 is August, because positions count from 0.
    EXPECT_EQ(view->month(), 7);
    EXPECT_EQ(view->monthTextField->text(), "   Aug");
}

TEST_F(RegisterScreensTest, TheLinksOpenTheConfiguredPagesOnlyWithEveryPickerClosed) {
    auto view = shownStep1();
    driver.tap(*view->eulaLabel);
    // No address has been set yet, so the tap has nothing to open.
    EXPECT_TRUE(driver.opened.empty());
    SUtils::setWebSiteAddress("https://example.org/");
    driver.tap(*view->dayTextField);
    driver.tap(*view->eulaLabel);
    // With a picker open, the tap on the link only closes the picker; the same tap repeated below
    // opens the page.
    EXPECT_TRUE(driver.opened.empty());
    EXPECT_TRUE(view->dayFieldPicker->isHidden());
    driver.tap(*view->eulaLabel);
    driver.tap(*view->privacyPolicyLabel);
    // The configured address ends in a slash and the result has just one before the page name.
    EXPECT_EQ(driver.opened, (std::vector<std::string>{"https://example.org/eula", "https://example.org/privacy"}));
    // An address that is not https is not opened.
    SUtils::setWebSiteAddress("http://example.org");
    driver.tap(*view->eulaLabel);
    EXPECT_EQ(driver.opened.size(), 2u);
}

TEST_F(RegisterScreensTest, RussianDoublesTheTermsBox) {
    // Measured before the language changes, as the reference for both the Russian and the French
    // box.
    const double height = shownStep1()->eulaLabel->superview()->frame().height;
    // The string table has to be in the bundle before the language is switched to it.
    writeFile(bundle + "quarldata/ru.lproj/Localizable.json", R"({"veltra_id_and": " и"})");
    setLanguage("ru");
    auto russian = SRegisterView1::registerView1();
    EXPECT_EQ(russian->eulaLabel->superview()->frame().height, 2 * height);
    EXPECT_EQ(russian->andLabel->text(), " и");
    setLanguage("fr");
    EXPECT_EQ(SRegisterView1::registerView1()->eulaLabel->superview()->frame().height, height);
}

TEST_F(RegisterScreensTest, Step2TooltipErrorsAndTheirPlaces) {
    auto view = SRegisterView2::registerView2();
    driver.screen().root().addSubview(view);
    driver.tap(*view->passwordTooltipButton);
    EXPECT_FALSE(view->tooltipPopup().isHidden());
    EXPECT_EQ(view->tooltipPopup().text(), "Password must contain at least 8 characters");
    // Each popup hangs below its own button.
    const auto below = [](const SErrorPopup& popup, const ui::View& button) {
        // The popup's top edge overlaps the bottom of the button by 2 units.
        return popup.frame().y == button.frame().maxY() - 2;
    };
    EXPECT_TRUE(below(view->tooltipPopup(), *view->passwordTooltipButton));
    EXPECT_TRUE(below(view->emailPopup(), *view->emailErrorButton));
    EXPECT_TRUE(below(view->passwordPopup(), *view->passwordErrorButton));
    // The password error shown hides the tooltip.
    view->setPasswordErrorVisible(true);
    EXPECT_TRUE(view->tooltipPopup().isHidden());
    view->setEmailErrorVisible(true);
    driver.tap(*view->emailTextField);
    EXPECT_TRUE(view->emailTextField->isFirstResponder());
    // The label is a neutral spot: a tap there closes the popups and also takes the focus from the
    // email field.
    driver.tap(*view->genderLabel);
    EXPECT_TRUE(view->emailPopup().isHidden());
    EXPECT_TRUE(view->passwordPopup().isHidden());
    EXPECT_EQ(ui::TextField::focused(), nullptr);
    // A visible error icon shows its popup, also when tapped again: the screen's tap handler closes
    // every popup first.
    view->emailErrorButton->setHidden(false);
    driver.tap(*view->emailErrorButton);
    EXPECT_FALSE(view->emailPopup().isHidden());
    driver.tap(*view->emailErrorButton);
    EXPECT_FALSE(view->emailPopup().isHidden());
    driver.tap(*view->genderLabel);
    EXPECT_TRUE(view->emailPopup().isHidden());
    driver.tap(*view->passwordTextField);
    // Return in the password field ends editing and moves the focus to no other field.
    driver.pressReturn();
    EXPECT_EQ(ui::TextField::focused(), nullptr);
}

} // namespace
} // namespace nbx::test
