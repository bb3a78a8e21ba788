/*
 * Tests the age and gender dialog and the delegate that handles its answer, with time, zone and
 * frames under the test's control. Dates go in through the three pickers, which decide the button
 * titles, whether the gender row shows and whether done is enabled; done or close then reports to
 * the controller's delegate. The SAgeQueryDelegate tests start from such an answer and follow it
 * into the registry, the analytics event and the callback, where an age of 12 is treated
 * differently from an adult's. The rest covers layout, fading, removal from a worker thread and
 * drawn pictures.
 */
#include "RegistryRoots.h"
#include "TestWallClock.h"
#include "UiCapture.h"
#include "UiDriver.h"

#include "lang/Analytics.h"
#include "util/RegistryAccessor.h"
#include "veltra/ads/linux/DeviceSettings.h"
#include "veltra/identity/SAgeQueryController.h"
#include "veltra/identity/SAgeQueryDelegate.h"
#include "veltra/identity/SLayoutConstants.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace nbx::test {
namespace {

// Takes calendar numbers, month 1 to 12, and turns them into the offsets std::tm wants. With no
// hour given the result is 00:00 GMT, the boundary used by the validation test.
int64_t gmt(int year, int month, int day, int hour = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    return int64_t(timegm(&t));
}

// Uses the zone in force at the time of the call, so a TimeZone must be set up before it. The
// fields keep the std::tm offsets, which is why callers add 1 to the month and 1900 to the year.
std::tm localDate(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Chooses a date as the player does, through the three pickers; 0 picks the placeholder row.
void choose(SAgeQueryController& c, int64_t day, int64_t month, int64_t year) {
    // Row 0 is the placeholder, so day and month numbers equal their rows.
    c.dayPicker().spinTo(int(day));
    c.monthPicker().spinTo(int(month));
    // Years run downwards from the current one at row 1: in 2016, 1990 is row 2016 - 1990 + 1 =
    // 27. A year of 0 needs its own case because the formula would give row 2017.
    c.yearPicker().spinTo(year == 0 ? 0 : int(c.currentYear() - year + 1));
}

// Writes each answer as "age dob gender" with the gender still a number, so the order and content
// of several answers can be compared at once.
class RecordingDelegate : public SAgeQueryControllerDelegate {
public:
    void onCompletedWithAge(int64_t age, const std::string& dob, int32_t gender) override {
        answers.push_back(std::to_string(age) + " " + dob + " " + std::to_string(gender));
    }
    void onCancelled() override { answers.push_back("cancelled"); }
    std::vector<std::string> answers;
};

// A dialog made at noon of 15 June 2016 in Los Angeles.
struct AgeQueryScene {
    // The members are built in this order, and the order matters: the dialog comes last because
    // its current year must come from the fixed clock. 19:00 GMT is 12:00 in Los Angeles, which is
    // 7 hours behind in June.
    TimeZone zone{"America/Los_Angeles"};
    TestWallClock clock{gmt(2016, 6, 15, 19)};
    UiDriver driver;
    std::shared_ptr<SAgeQueryController> query = SAgeQueryController::create();
};

// The scene is a base class, so each test gets a new dialog and can use query, clock and driver
// directly.
class AgeQueryTest : public ::testing::Test, protected AgeQueryScene {};

TEST(AgeQueryDates, ValidationIsStrictAndCountsFromMidnightGMT) {
    TestWallClock clock(gmt(2016, 6, 15, 12));
    const struct {
        int64_t day, month, year;
        bool valid;
    } cases[] = {
        {29, 2, 2015, false}, {31, 4, 2000, false}, {29, 2, 2016, true}, {30, 4, 2000, true}, {0, 4, 2000, false},
        {1, 0, 2000, false},  {1, 4, 0, false},     {32, 1, 2000, false}, {1, 13, 2000, false}, {-1, 4, 2000, false},
        {16, 6, 2016, false}, {1, 1, 1900, true},
    };
    // The table covers days missing from a month, the leap day in 2015 and in 2016, zero and
    // negative parts, parts above their range, tomorrow, and 1 January 1900 as an accepted early
    // date.
    for (const auto& c : cases)
        EXPECT_EQ(SAgeQueryController::validateBirthday(c.day, c.month, c.year), c.valid)
            << c.day << "." << c.month << "." << c.year;
    // Today counts once 00:00 GMT of it has come, whatever the local zone says the date is.
    for (const char* name : {"Pacific/Auckland", "America/Los_Angeles"}) {
        TimeZone zone(name);
        // One second before midnight GMT it is already 11:59:59 on 15 June in Auckland, and the
        // date is still refused.
        clock.set(gmt(2016, 6, 15) - 1);
        EXPECT_FALSE(SAgeQueryController::validateBirthday(15, 6, 2016)) << name;
        // At midnight GMT it is still 17:00 on 14 June in Los Angeles, and the date is accepted.
        clock.set(gmt(2016, 6, 15));
        EXPECT_TRUE(SAgeQueryController::validateBirthday(15, 6, 2016)) << name;
    }
}

TEST(AgeQueryDates, AgeCountsWholeYearsInTheLocalCalendar) {
    TimeZone zone("Pacific/Auckland");
    // 11:00 GMT on 14 June is already 15 June in Auckland.
    TestWallClock clock(gmt(2016, 6, 14, 13));
    // The clock's 13:00 GMT is 01:00 on 15 June in Auckland, so a child born on 15 June 2003 turns
    // 13 on this day. One born a day later is still 12. Counting by the GMT date would give 12 for
    // both.
    EXPECT_EQ(SAgeQueryController::ageFromBirthday(15, 6, 2003), 13);
    EXPECT_EQ(SAgeQueryController::ageFromBirthday(16, 6, 2003), 12);
    // Less than a full year counts as 0, although the calendar year has changed since the birth.
    EXPECT_EQ(SAgeQueryController::ageFromBirthday(31, 12, 2015), 0);
}

TEST_F(AgeQueryTest, PickersOfferTheirRowsWithAPlaceholderFirst) {
    EXPECT_EQ(query->currentYear(), 2016);
    EXPECT_EQ(query->dayPicker().rows(), 32);
    EXPECT_EQ(query->monthPicker().rows(), 13);
    // The placeholder plus the 117 years from 2016 down to 1900, so the last row is 117.
    EXPECT_EQ(query->yearPicker().rows(), 118);
    EXPECT_EQ(query->dayPicker().title(0), "");
    EXPECT_EQ(query->dayPicker().title(31), "31");
    EXPECT_EQ(query->monthPicker().title(1), "Jan");
    EXPECT_EQ(query->yearPicker().title(1), "2016");
    EXPECT_EQ(query->yearPicker().title(117), "1900");
    EXPECT_EQ(query->dayButton().title(), "Day");
    // 2001 lies on row 2016 - 2001 + 1 = 16. Each turn of a wheel updates the title of its button
    // without a tap on done.
    choose(*query, 4, 3, 2001);
    EXPECT_EQ(query->dayButton().title(), "4");
    EXPECT_EQ(query->monthButton().title(), "Mar");
    EXPECT_EQ(query->yearButton().title(), "2001");
    // Back to the placeholders: nothing chosen again.
    choose(*query, 0, 0, 0);
    EXPECT_EQ(query->monthButton().title(), "Month");
    EXPECT_EQ(query->yearButton().title(), "Year");
    // The placeholder row is reported as year 0, which validateBirthday refuses.
    EXPECT_EQ(query->dob().year, 0);
}

TEST_F(AgeQueryTest, TheGenderRowShowsFromThirteenYears) {
    const std::tm today = localDate(clock.read());
    // Born on this day 13 years ago, 15 June 2003: the youngest date that shows the row.
    choose(*query, today.tm_mday, today.tm_mon + 1, today.tm_year + 1900 - 13);
    EXPECT_FALSE(query->genderView().isHidden());
    // A day later is the other side of the limit: born on 16 June 2003, the player is still 12.
    // The date is worked out from the clock, so the test would survive a change of the fixed day.
    const std::tm tomorrow = localDate(clock.read() + 86400);
    choose(*query, tomorrow.tm_mday, tomorrow.tm_mon + 1, tomorrow.tm_year + 1900 - 13);
    EXPECT_TRUE(query->genderView().isHidden());
}

TEST_F(AgeQueryTest, DoneIsEnabledByAValidDateAndTheGenderWhenItIsRequired) {
    const struct {
        bool requiresGender;
        int64_t year;
        int gender;
        bool enabled;
    } cases[] = {
        {false, 1990, 0, true}, {false, 1990, 1, true}, {false, 1990, 2, true},
        {false, 2010, 0, true}, {true, 1990, 0, false}, {true, 1990, 1, true},
        {true, 1990, 2, true},  {true, 2010, 0, true},
    };
    // Gender 0 means no button is tapped, 1 taps male and 2 taps female. A birth date in May 2010
    // makes the player 6, below the age at which the gender row shows, so done is enabled there
    // even when a gender is required.
    for (const auto& c : cases) {
        // A new dialog for each case, so that no gender or date is left from the one before.
        auto q = SAgeQueryController::create();
        q->setRequiresGender(c.requiresGender);
        choose(*q, 10, 5, c.year);
        if (c.gender) q->genderView().buttonTapped(c.gender == 1 ? q->genderView().maleButton() : q->genderView().femaleButton());
        EXPECT_EQ(q->doneButton().isEnabled(), c.enabled) << c.requiresGender << " " << c.year << " " << c.gender;
    }
    // Turning the rule on and off runs it again with the gender chosen so far.
    choose(*query, 10, 5, 1990);
    EXPECT_TRUE(query->doneButton().isEnabled());
    // Done changes at once, with no picker or button touched in between.
    query->setRequiresGender(true);
    EXPECT_FALSE(query->doneButton().isEnabled());
    query->genderView().buttonTapped(query->genderView().femaleButton());
    EXPECT_TRUE(query->doneButton().isEnabled());
    // A date that does not exist keeps done off.
    choose(*query, 31, 4, 1990);
    // The gender is chosen and the year is old enough, so only the missing 31 April can be what
    // disables done.
    EXPECT_FALSE(query->doneButton().isEnabled());
}

TEST_F(AgeQueryTest, DoneAndCloseAnswerTheDelegateAfterDismissing) {
    RecordingDelegate delegate;
    // The delegate is a plain pointer to a local of this test.
    query->setDelegate(&delegate);
    query->present();
    // A disabled done does nothing.
    query->doneButtonTapped();
    choose(*query, 10, 5, 2010);
    // Tapped although a six-year-old's gender row is hidden; the dialog remembers the choice.
    query->genderView().buttonTapped(query->genderView().maleButton());
    query->doneButtonTapped();
    choose(*query, 9, 1, 1980);
    query->doneButtonTapped();
    query->closeButtonTapped();
    // There is no line for the first, disabled done. The answer for age 6 carries gender 0 in
    // spite of the tap on male. The adult's answer carries 1 without a new tap, because the
    // earlier choice was only held back and not erased.
    EXPECT_EQ(delegate.answers, (std::vector<std::string>{"6 2010-05-10 0", "36 1980-01-09 1", "cancelled"}));
}

TEST_F(AgeQueryTest, OnePickerOpensAtATimeAndAPanelTapClosesThem) {
    query->present();
    // One second in all, well past the fade of 0.3 seconds, so the dialog is fully shown before
    // the first tap.
    driver.frames(10, 0.1f);
    // These lie near the pickers' area and are switched off while one is open, so that a tap meant
    // to close a picker does not also press them.
    ui::View* links[] = {&query->genderView(), &query->doneButton(), &query->tosLabel(), &query->ppLabel()};
    // With no picker open the recogniser takes no touch.
    ASSERT_TRUE(query->tapRecognizer().shouldReceiveTouch);
    // Refusing the touch leaves it to the controls below when there is no picker to close.
    EXPECT_FALSE(query->tapRecognizer().shouldReceiveTouch({}));
    driver.tap(query->dayButton());
    EXPECT_FALSE(query->dayPicker().isHidden());
    EXPECT_TRUE(query->tapRecognizer().shouldReceiveTouch({}));
    for (ui::View* v : links)
        EXPECT_FALSE(v->isUserInteractionEnabled());
    // The picker lies centred on its button, as wide as it.
    const ui::Rect b = query->dayButton().frame(), p = query->dayPicker().frame();
    EXPECT_EQ(p.width, b.width);
    // Centres are compared and not corners, since the picker is taller than its button.
    EXPECT_EQ(p.x + p.width / 2, b.x + b.width / 2);
    EXPECT_EQ(p.y + p.height / 2, b.y + b.height / 2);
    driver.tap(query->yearButton());
    // The day picker closes by itself when the year opens; no tap on the panel is needed.
    EXPECT_TRUE(query->dayPicker().isHidden());
    EXPECT_FALSE(query->yearPicker().isHidden());
    // A drag on the open picker turns it; the picker keeps working under the recogniser.
    const ui::Rect y = query->yearPicker().frameOnScreen();
    // The finger moves up by three row heights, from the placeholder at row 0 to row 3, which is
    // 2016 - 3 + 1 = 2014.
    driver.drag({y.x + y.width / 2, y.y + y.height / 2}, {y.x + y.width / 2, y.y + y.height / 2 - 3 * query->yearPicker().rowHeight});
    EXPECT_EQ(query->dob().year, 2014);
    // A tap on the panel away from the buttons closes every picker.
    const ui::Rect panel = query->background().frameOnScreen();
    // This point is 10 in and 60 down, above the title at 114 and left of the close button at 264,
    // so it hits bare panel.
    driver.tapAt({panel.x + 10, panel.y + 60});
    EXPECT_TRUE(query->yearPicker().isHidden());
    for (ui::View* v : links)
        EXPECT_TRUE(v->isUserInteractionEnabled());
    // The same button again closes its own picker.
    driver.tap(query->monthButton());
    // The second tap on the button is the one that closes.
    driver.tap(query->monthButton());
    EXPECT_TRUE(query->monthPicker().isHidden());
}

TEST_F(AgeQueryTest, TheDialogIsLaidOutOnAPhone) {
    query->present();
    // Frames are settled only by a layout pass, so it is forced before they are read.
    query->view().layoutIfNeeded();
    // These numbers centre the panel on a screen of 320 by 480: 10 left and right, 70 above and
    // below.
    EXPECT_EQ(query->background().frame(), (ui::Rect{10, 70, 300, 340}));
    // The rows follow from each other: the title ends at 114 + 34 = 148, where the buttons start;
    // they end at 178, the gender row starts 8 lower and ends at 208, done starts at 218 and ends
    // at 258, and the first link is at 268.
    EXPECT_EQ(query->titleLabel().frame(), (ui::Rect{0, 114, 300, 34}));
    // Three buttons of 80 with gaps of 6 take 252 of the 300, which leaves 24 on either side.
    EXPECT_EQ(query->dayButton().frame(), (ui::Rect{24, 148, 80, 30}));
    EXPECT_EQ(query->monthButton().frame(), (ui::Rect{110, 148, 80, 30}));
    EXPECT_EQ(query->yearButton().frame(), (ui::Rect{196, 148, 80, 30}));
    EXPECT_EQ(query->genderView().frame(), (ui::Rect{0, 186, 300, 22}));
    EXPECT_EQ(query->doneButton().frame(), (ui::Rect{90, 218, 120, 40}));
    const ui::Rect tos = query->tosLabel().frame(), pp = query->ppLabel().frame();
    EXPECT_EQ(tos.y, 268);
    // The label's width depends on its text, so its place is computed here; rounding down keeps it
    // on a whole coordinate.
    EXPECT_EQ(tos.x, std::floor((300 - tos.width) / 2));
    EXPECT_EQ(pp.y, tos.maxY() + 6);
    // 264 + 30 leaves 6 to the right edge, the same as the gap at the top.
    EXPECT_EQ(query->closeButton().frame(), (ui::Rect{264, 6, 30, 30}));
    query->setCancellable(false);
    EXPECT_TRUE(query->closeButton().isHidden());
}

// Whether a pad's dialog takes the constants scaled once by 1.5.
bool tabletLayoutIsScaled() {
    // The pad screen must exist before the first dialog is made.
    UiDriver driver(padScreen());
    auto first = SAgeQueryController::create();
    auto second = SAgeQueryController::create();
    second->present();
    second->view().layoutIfNeeded();
    // Two dialogs are created and the second is measured, so a scaling repeated for each dialog
    // would show: 114 * 1.5 = 171, but scaled twice it would be 256.5. The panel becomes 450 by
    // 510, with equal margins on a screen of 768 by 1024.
    return SLayoutConstants::get().titleTop == 171 && second->background().frame() == ui::Rect{159, 257, 450, 510} &&
           second->titleLabel().frame() == ui::Rect{0, 171, 450, 51} &&
           second->dayButton().frame() == ui::Rect{36, 222, 120, 45} &&
           second->genderView().frame() == ui::Rect{0, 279, 450, 33} &&
           second->doneButton().frame() == ui::Rect{135, 327, 180, 60} &&
           second->closeButton().frame() == ui::Rect{396, 9, 45, 45};
}

TEST(AgeQueryTablet, TheConstantsAreScaledOnceAndTheDialogWithThem) {
    // Once per process, so in a fresh process of its own: the death test runs the program anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is the only thing that comes back from the child process, so a failure does
    // not tell which frame was wrong. The scaled constants end with the child and do not reach the
    // phone tests.
    EXPECT_EXIT(std::exit(tabletLayoutIsScaled() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(AgeQueryTest, PresentAndDismissFadeInFrameTime) {
    query->present();
    ui::View* dim = query->dimmingView();
    // An assertion that stops the test, because the pointer is used on the next line.
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim->superview(), &driver.screen().root());
    // Presenting adds the view at once but fully transparent; only frames make it visible.
    EXPECT_EQ(dim->alpha(), 0);
    EXPECT_EQ(dim->backgroundColor(), ui::Color::black(0.5f));
    driver.frames(1, 0.15f);
    // Half of a 0.3 second fade has passed. The tolerance allows for rounding in the float steps.
    EXPECT_NEAR(dim->alpha(), 0.5, 1e-3);
    driver.frames(1, 0.15f);
    EXPECT_EQ(dim->alpha(), 1);
    query->dismiss();
    driver.frames(1, 0.15f);
    EXPECT_NEAR(dim->alpha(), 0.5, 1e-3);
    driver.frames(1, 0.15f);
    // The view leaves the tree when the fade out has ended, not on the call to dismiss. The dim
    // pointer is not used after this frame.
    EXPECT_TRUE(driver.screen().root().subviews().empty());
}

TEST_F(AgeQueryTest, CleanUpFromAWorkerRemovesAShownDialogOnTheMainThread) {
    LogRecorder log;
    query->present();
    // The call may come from any thread but only leaves work for the main thread, which the
    // driver's next frame carries out.
    std::thread worker([this] { query->cleanUpThreadSafe(); });
    // Joining first makes sure the step is already waiting when the frame runs.
    worker.join();
    // The owner may let the controller go before the step runs.
    query.reset();
    // The dialog is still on screen: neither the worker's call nor letting go of the controller
    // has touched the view tree.
    EXPECT_EQ(driver.screen().root().subviews().size(), 1u);
    driver.frames(1);
    EXPECT_TRUE(driver.screen().root().subviews().empty());
    EXPECT_TRUE(logged(log, "WARNING: AgeGenderQuery destroyed while shown!", lang::log::WARNING));
    // A dialog no longer shown is left alone, without the warning.
    LogRecorder quiet;
    auto other = SAgeQueryController::create();
    // This dialog was never presented. The second recorder begins after the first warning, so it
    // can only see what this call logs.
    other->cleanUpThreadSafe();
    driver.frames(1);
    EXPECT_FALSE(logged(quiet, "destroyed while shown", lang::log::WARNING));
}

TEST_F(AgeQueryTest, StylingAndOddInputNeverBreakTheDialog) {
    query->setTitleText(nullptr);
    query->setTitleText("");
    // Both null and an empty title leave the default text in place.
    EXPECT_EQ(query->titleLabel().text(), "Please enter your date of birth");
    query->setTitleText(std::string(10240, 'x').c_str());
    query->setTitleText("\xff\xfe broken \xc3");
    // Bytes that are not valid UTF-8 are kept as they came, and the long title before is fully
    // replaced.
    EXPECT_EQ(query->titleLabel().text(), "\xff\xfe broken \xc3");
    // Components outside 0 to 1 only have to be survived; nothing about the resulting colour is
    // checked.
    query->setTextColor({2, -1, 0.5f, 9});
    query->setButtonTextColor({0.2f, 0.3f, 0.4f, 1});
    // The disabled title is derived from the given colour with its alpha halved, from 1 to 0.5.
    EXPECT_EQ(query->doneButton().titleColor(ui::Button::DISABLED), (ui::Color{0.2f, 0.3f, 0.4f, 0.5f}));
    EXPECT_EQ(query->dayButton().titleColor(), (ui::Color{0.2f, 0.3f, 0.4f, 1}));
    query->setHighlightColor(ui::Color::white());
    EXPECT_EQ(query->tosLabel().highlightColor(), ui::Color::white());
    query->present();
    // Both points lie off the screen, one on each side.
    driver.tapAt({-100, -100});
    driver.tapAt({5000, 5000});
    // No date has been chosen and no delegate set, so done and close must cope without either.
    query->doneButtonTapped();
    query->closeButtonTapped();
}

// The delegate with a registry of its own and a recording analytics listener.
class AgeQueryDelegateTest : public RegistryRoots, public lang::analytics::Listener {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        lang::analytics::addListener(this);
        // The device settings are shared by the process, and one test changes them, so a copy is
        // kept to put back.
        saved = ads::linux::getDeviceSettings();
        util::RegistryAccessor accessor;
        // A neighbouring key in the same section, used to show that storing an answer leaves other
        // entries alone.
        accessor.getRegistry()["id"]["accountUUID"] = "kept";
    }
    void TearDown() override {
        ads::linux::setDeviceSettings(saved);
        // The fixture registers itself as a listener and has to be taken off before it is
        // destroyed.
        lang::analytics::removeListener(this);
        RegistryRoots::TearDown();
    }
    void onEvent(const lang::analytics::EventRecord& e) override { events.push_back(e); }

    // The delegate turns the gender number into text before the callback: 1 is "male", 2 is
    // "female" and 0 is empty. The callbacks reach answers through this when they are called, by
    // which time it exists although it is declared further down.
    SAgeQueryDelegate delegate{[this](int32_t age, const std::string& dob, const std::string& gender) {
                                   answers.push_back(std::to_string(age) + " " + dob + " " + gender);
                               },
                               [this] { answers.push_back("cancelled"); }};
    std::vector<lang::analytics::EventRecord> events;
    std::vector<std::string> answers;
    ads::linux::DeviceSettings saved;
};

// Whatever gender comes with it: the callback has the date and no gender.
TEST_F(AgeQueryDelegateTest, AChildsAnswerIsNeitherStoredNorReported) {
    for (int32_t gender : {0, 1, 2}) {
        SCOPED_TRACE(gender);
        events.clear();
        answers.clear();
        delegate.onCompletedWithAge(12, "2004-02-01", gender);
        // Stops here if there is no event, since the next lines index into the list.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "dob_gender_result");
        // Both parameters are present but empty, so the event tells that the dialog was answered
        // and nothing about the child.
        EXPECT_EQ(events[0].params,
                  (std::map<std::string, std::string>{{"dob_gender_birth_date", ""}, {"dob_gender_gender", ""}}));
        // The blank at the end is the separator before an empty gender.
        EXPECT_EQ(answers, std::vector<std::string>{"12 2004-02-01 "});
        const util::JSON id = registry().at("id");
        // The keys must be missing altogether; an adult who gives no gender has the key stored
        // with an empty value.
        EXPECT_FALSE(id.hasKey("dob"));
        EXPECT_FALSE(id.hasKey("gender"));
    }
}

TEST_F(AgeQueryDelegateTest, AnAdultsAnswerIsStoredAndReported) {
    delegate.onCompletedWithAge(20, "1996-06-15", 2);
    const util::JSON id = registry().at("id");
    EXPECT_EQ(id.at("dob").getString(), "1996-06-15");
    EXPECT_EQ(id.at("gender").getString(), "female");
    // The entry written in SetUp survives, so the answer is merged into the section and does not
    // replace it.
    EXPECT_EQ(id.at("accountUUID").getString(), "kept");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params, (std::map<std::string, std::string>{{"dob_gender_birth_date", "1996-06-15"},
                                                                    {"dob_gender_gender", "female"}}));
    // No gender: stored empty, not reported; an advertising id travels with its flag.
    auto settings = ads::linux::getDeviceSettings();
    settings.advertisingId = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    settings.advertisingTrackingEnabled = true;
    // The settings are a changed copy and count only once they are set again. The event before
    // this carried no advertising keys.
    ads::linux::setDeviceSettings(settings);
    delegate.onCompletedWithAge(30, "1986-01-02", 0);
    // The empty value overwrites the "female" of the first answer; leaving the key alone would
    // pair the new date with the old gender.
    EXPECT_EQ(registry().at("id").at("gender").getString(), "");
    // Comparing the whole map shows that the gender key is left out here, unlike in a child's
    // event, where it is present and empty.
    EXPECT_EQ(events[1].params, (std::map<std::string, std::string>{{"dob_gender_birth_date", "1986-01-02"},
                                                                    {"adv_id", "6D92078A-8246-4BA4-AE5B-76104861E7DC"},
                                                                    {"adv_tracking_allowed", "true"}}));
    EXPECT_EQ(answers, (std::vector<std::string>{"20 1996-06-15 female", "30 1986-01-02 "}));
}

TEST_F(AgeQueryDelegateTest, CancelIsReportedWithoutParameters) {
    delegate.onCancelled();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "dob_gender_cancel");
    EXPECT_TRUE(events[0].params.empty());
    EXPECT_EQ(answers, std::vector<std::string>{"cancelled"});
    // Empty callbacks are allowed.
    SAgeQueryDelegate quiet({}, {});
    quiet.onCancelled();
    // An adult's age, so storing and reporting run as well before the empty callback is reached.
    // The test passes if nothing throws.
    quiet.onCompletedWithAge(40, "1976-01-01", 1);
}

TEST_F(AgeQueryDelegateTest, ARegistryThatCannotBeWrittenIsLoggedAndTheAnswerGoesOn) {
    LogRecorder log;
    // A file where the app-data folder should be: nothing can be written there, even by root.
    writeFile(dir + "blocker", "");
    io::setAppDataRoot(dir + "blocker/");
    delegate.onCompletedWithAge(20, "1996-06-15", 1);
    EXPECT_TRUE(logged(log, "Failed to write to registry: ", lang::log::WARNING));
    ASSERT_EQ(events.size(), 1u);
    // The event and the callback take the gender from the answer itself and not from the registry,
    // so a failed write loses neither.
    EXPECT_EQ(events[0].params.at("dob_gender_gender"), "male");
    EXPECT_EQ(answers, std::vector<std::string>{"20 1996-06-15 male"});
}

// The scene's dialog is built along with the fixture, before UiBundle's SetUp runs.
class AgeQueryCaptureTest : public UiBundle, protected AgeQueryScene {};

TEST_F(AgeQueryCaptureTest, TheDialogWithEachPickerOpen) {
    UiCanvas canvas(320, 480);
    query->present();
    // Runs the fade to its end, so the pictures show the dialog fully opaque.
    driver.frames(10, 0.1f);
    choose(*query, 14, 7, 1995);
    query->genderView().buttonTapped(query->genderView().maleButton());
    // The canvas colour that counts as not drawn on.
    const std::array<int, 4> backdrop{0x20, 0x28, 0x30, 0xff};
    const struct {
        const char* name;
        ui::Button* button;
        ui::Picker* picker;
    } shots[] = {{"age_query", nullptr, nullptr},
                 {"age_query_day", &query->dayButton(), &query->dayPicker()},
                 {"age_query_month", &query->monthButton(), &query->monthPicker()},
                 {"age_query_year", &query->yearButton(), &query->yearPicker()}};
    for (const auto& shot : shots) {
        // No picker is closed by hand between pictures: opening the next one closes the last, so
        // each shows one at most.
        if (shot.button) driver.tap(*shot.button);
        canvas.draw();
        canvas.capture(shot.name);
        const ui::Rect panel = query->background().frameOnScreen();
        // The panel covers 300 * 340 = 102000 units, so roughly a tenth must differ from the
        // backdrop. This catches an empty picture without fixing its exact look.
        EXPECT_GT(canvas.inked(int(panel.x), int(panel.y), int(panel.width), int(panel.height), backdrop), 10000)
            << shot.name;
        if (shot.picker) {
            // The open picker is white, over everything.
            const ui::Rect p = shot.picker->frameOnScreen();
            // Sampled 3 pixels inside the corner, clear of the edge and of the row text; only the
            // first colour channel is checked.
            EXPECT_GT(canvas.pixel(int(p.x + 3), int(p.y + 3))[0], 240) << shot.name;
        }
    }
}

} // namespace
} // namespace nbx::test
