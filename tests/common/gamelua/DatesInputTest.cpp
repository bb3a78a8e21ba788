/*
 * Drives the game object, mostly through Lua calls, to check calendar arithmetic, the local clock,
 * text input fields and the accelerometer switch. SetUp makes a game for each test; scripts go in
 * through run, values come back as strings through eval, and scriptError hands back the message a
 * script raised. Tests whose results depend on local time hold a TimeZone for their whole body.
 * Typed text and motion samples enter through static functions of TextField and MotionManager,
 * without a script.
 */
#include "GameLuaFixture.h"

#include "gamelua/DatesInput.h"
#include "pf/Accelerometer.h"
#include "pf/sdl/MotionManager.h"
#include "pf/sdl/TextField.h"

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

namespace {

using gamelua::CalendarDate;
using pf::sdl::TextField;

// TZ for one test, and back to what it was.
class TimeZone {
public:
    // The old value is copied before setenv, since the pointer from getenv may not be valid
    // afterwards. hadZone belongs to the same if through the comma, and tzset makes the C library
    // take up the new zone.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous = old, hadZone = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadZone)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string previous;
    bool hadZone = false;
};

class DatesInputTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        make();
        // Both helpers need every field they print: string.format raises on nil for %d, so a
        // result table lacking one fails the test.
        run("function dateText(t)\n"
            "  return string.format('%d-%02d-%02d %02d:%02d:%02d', t.year, t.month, t.day, t.hour,"
            "    t.minutes, t.seconds)\n"
            "end\n"
            "function differenceText(t)\n"
            "  return string.format('%d %d %d %d', t.days, t.hours, t.minutes, t.seconds)\n"
            "end\n");
    }

    // The value of a Lua expression as a string.
    std::string eval(const std::string& expression) {
        // The value leaves the chunk through the global result, which each call overwrites;
        // tostring lets numbers and strings be compared alike.
        run("result = tostring(" + expression + ")");
        return state->getGlobals()->get<std::string>("result");
    }
    gamelua::DatesInput& dates() { return *game->datesInput; }
};

std::string dateTable(int year, int month, int day, int hour = 0, int minutes = 0, int seconds = 0) {
    return "{year = " + std::to_string(year) + ", month = " + std::to_string(month) +
           ", day = " + std::to_string(day) + ", hour = " + std::to_string(hour) +
           ", minutes = " + std::to_string(minutes) + ", seconds = " + std::to_string(seconds) + "}";
}

TEST_F(DatesInputTest, addSecondsToTimeWalksTheGregorianCalendar) {
    const TimeZone utc("UTC");
    // The inputs are Lua source, so a count may be an expression such as 29 * 86400.
    struct Case {
        const char* date;
        const char* seconds;
        const char* expected;
    };
    // The leap rule is tried from both sides: 2016 and 2000 have a 29 February, 2015 and 2100 do
    // not, as 2100 divides by 100 but not by 400. Fractions are cut one by one: 9.9 and 0.99
    // become 9 and 0, giving second 9, where adding first would give 10.89. Day 'x' counts as 0,
    // so June 0 is 31 May, and 60 seconds make it 00:01:00.
    const Case cases[] = {
        {"{year = 2014, month = 1, day = 31}", "86400", "2014-02-01 00:00:00"},
        {"{year = 2014, month = 12, day = 31, hour = 23, minutes = 59, seconds = 59}", "1",
         "2015-01-01 00:00:00"},
        {"{year = 2014, month = 11, day = 30}", "86400", "2014-12-01 00:00:00"},
        {"{year = 2016, month = 2, day = 28}", "86400", "2016-02-29 00:00:00"},
        {"{year = 2015, month = 2, day = 28}", "86400", "2015-03-01 00:00:00"},
        {"{year = 2100, month = 2, day = 28}", "86400", "2100-03-01 00:00:00"},
        {"{year = 2000, month = 2, day = 28}", "86400", "2000-02-29 00:00:00"},
        {"{year = 2014, month = 1, day = 31}", "29 * 86400", "2014-03-01 00:00:00"},
        {"{year = 1970, month = 1, day = 1}", "1e9", "2001-09-09 01:46:40"},
        {"{year = 2014, month = 5, day = 6, hour = 7, minutes = 8, seconds = 9}", "0", "2014-05-06 07:08:09"},
        // Fractions of the count and of the fields are dropped.
        {"{year = 2014, month = 5, day = 6, seconds = 9.9}", "0.99", "2014-05-06 00:00:09"},
        // Negative counts walk back by the same calendar.
        {"{year = 2015, month = 3, day = 1}", "-1", "2015-02-28 23:59:59"},
        {"{year = 2000, month = 3, day = 1}", "-86400", "2000-02-29 00:00:00"},
        {"{year = 2015, month = 1, day = 1}", "-366 * 86400", "2013-12-31 00:00:00"},
        // Fields past their ranges are carried as in a walk.
        {"{year = 2014, month = 1, day = 40}", "0", "2014-02-09 00:00:00"},
        {"{year = 2014, month = 2, day = 31}", "0", "2014-03-03 00:00:00"},
        {"{year = 2014, month = 14, day = 1, seconds = 75}", "0", "2015-02-01 00:01:15"},
        // Missing keys and strings read as 0; day 0 is the last of the month before.
        {"{year = 2014, month = 6, day = 'x', hour = 'noon'}", "60", "2014-05-31 00:01:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(std::string("dateText(gamelua.addSecondsToTime(") + c.date + ", " + c.seconds + "))"),
                  c.expected)
            << c.date << " + " << c.seconds;
}

TEST_F(DatesInputTest, addSecondsAgreesWithTheSystemCalendarOverManyDates) {
    // The fixed seed repeats the engine's sequence, so a failing index i can be found again. Days
    // stop at 28 because every month has that day, and counts go past signed 32 bits, about 126
    // years either way.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> year(1600, 2600), month(1, 12), day(1, 28), hour(0, 23), sixty(0, 59);
    std::uniform_int_distribution<int64_t> count(-4'000'000'000LL, 4'000'000'000LL);
    for (int i = 0; i < 3000; ++i) {
        const CalendarDate date{year(random), month(random), day(random),
                                hour(random), sixty(random), sixty(random)};
        const int64_t n = count(random);
        std::tm tm{};
        tm.tm_year = int(date.year - 1900), tm.tm_mon = int(date.month - 1), tm.tm_mday = int(date.day);
        tm.tm_hour = int(date.hour), tm.tm_min = int(date.minutes), tm.tm_sec = int(date.seconds);
        // timegm and gmtime_r work in UTC whatever TZ says, so this test sets no zone. The count
        // is added to plain seconds, leaving the calendar work to the C library.
        const std::time_t moved = timegm(&tm) + n;
        std::tm expected{};
        gmtime_r(&moved, &expected);
        const CalendarDate got = gamelua::addSeconds(date, n);
        ASSERT_EQ(got.year, expected.tm_year + 1900) << i;
        ASSERT_EQ(got.month, expected.tm_mon + 1) << i;
        ASSERT_EQ(got.day, expected.tm_mday) << i;
        ASSERT_EQ(got.hour, expected.tm_hour) << i;
        ASSERT_EQ(got.minutes, expected.tm_min) << i;
        ASSERT_EQ(got.seconds, expected.tm_sec) << i;
    }
}

// getTimeDifference gives the size of the gap whichever date comes first, while
// getTimeDifferenceInSeconds is first minus second and keeps the sign. From a to b is 86400 + 3600
// + 60 + 1 = 90061 seconds. From 1900 to 2100 there are 200 * 365 days and 49 leap days, 73049 in
// all, or 6311433600 seconds. The hour '5' is a string and counts as 0, so the last difference is
// 0 and not 18000.
TEST_F(DatesInputTest, differencesAreSymmetricAndSplitIntoDaysHoursMinutesSeconds) {
    const TimeZone utc("UTC");
    const std::string a = dateTable(2015, 6, 1), b = dateTable(2015, 6, 2, 1, 1, 1);
    EXPECT_EQ(eval("differenceText(gamelua.getTimeDifference(" + a + ", " + b + "))"), "1 1 1 1");
    EXPECT_EQ(eval("differenceText(gamelua.getTimeDifference(" + b + ", " + a + "))"), "1 1 1 1");
    EXPECT_EQ(eval("gamelua.getTimeDifferenceInSeconds(" + b + ", " + a + ")"), "90061");
    EXPECT_EQ(eval("gamelua.getTimeDifferenceInSeconds(" + a + ", " + b + ")"), "-90061");
    // Beyond 32 bits of seconds the days stay right.
    EXPECT_EQ(
        eval("gamelua.getTimeDifference(" + dateTable(1900, 1, 1) + ", " + dateTable(2100, 1, 1) + ").days"),
        "73049");
    // Hour, minutes and seconds count only as numbers.
    EXPECT_EQ(
        eval("gamelua.getTimeDifferenceInSeconds({year = 2015, month = 6, day = 1, hour = '5'}, " + a + ")"),
        "0");
}

// Between these noons only 47 hours, 169200 seconds, really pass in Berlin. Reading both as
// standard time gives 48 hours, 172800.
TEST_F(DatesInputTest, daylightSavingIsNeverAssumed) {
    const TimeZone berlin("Europe/Berlin");
    // The clocks went forward on 2015-03-29; both noons are read as standard time.
    EXPECT_EQ(eval("gamelua.getTimeDifferenceInSeconds(" + dateTable(2015, 3, 30, 12) + ", " +
                   dateTable(2015, 3, 28, 12) + ")"),
              "172800");
}

TEST_F(DatesInputTest, theCurrentTimeComesFromTheClockInLocalTime) {
    const TimeZone helsinki("Europe/Helsinki");
    // 2016-07-15 21:30:05 UTC is past midnight in Helsinki (UTC+3 in summer).
    dates().setClock([] { return std::time_t(1468618205); });
    EXPECT_EQ(eval("dateText(gamelua.getCurrentTime())"), "2016-07-16 00:30:05");
    // Year and month come from the clock's local date, July 2016 here; d, h, m and s fill the
    // rest, and those left out become 0.
    EXPECT_EQ(eval("dateText(gamelua.toNewTimeFormat({d = 5, h = 6, m = 7, s = 8}))"), "2016-07-05 06:07:08");
    EXPECT_EQ(eval("dateText(gamelua.toNewTimeFormat({d = 5}))"), "2016-07-05 00:00:00");

    // The system clock by default.
    dates().setClock([] { return std::time(nullptr); });
    run("now = gamelua.getCurrentTime()");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(state->getGlobals()->getTable("now").get<int>("year"), local.tm_year + 1900);
    EXPECT_EQ(state->getGlobals()->getTable("now").get<int>("month"), local.tm_mon + 1);
}

TEST_F(DatesInputTest, badDateArguments) {
    const TimeZone utc("UTC");
    EXPECT_NE(scriptError("gamelua.addSecondsToTime('2014-01-01', 5)")
                  .find("Excepted type TABLE at stack position 1 but found STRING"),
              std::string::npos);
    EXPECT_NE(scriptError("gamelua.addSecondsToTime({}, '5')")
                  .find("Excepted type NUMBER at stack position 2 but found STRING"),
              std::string::npos);
    // A missing argument is told apart from a nil one: INVALID here, NIL in the next check.
    EXPECT_NE(scriptError("gamelua.getTimeDifference({})")
                  .find("Excepted type TABLE at stack position 2 but found INVALID"),
              std::string::npos);
    EXPECT_NE(scriptError("gamelua.toNewTimeFormat(nil)")
                  .find("Excepted type TABLE at stack position 1 but found NIL"),
              std::string::npos);
    // Huge, negative and odd values neither crash nor overflow; mktime normalises what it can.
    const char* odd[] = {
        "{year = 1e300, month = -1e300, day = 1/0, hour = -1/0, minutes = 0/0, seconds = 2^62}",
        "{year = -5, month = -40, day = -400, hour = -30, minutes = -70, seconds = -70}",
        "{year = {}, month = print, day = true}"};
    // The fields hold infinities, NaN, numbers far beyond 64 bits, a table, a function and a
    // boolean. Only the absence of a script error is checked; the resulting dates are not
    // compared.
    for (const char* date : odd) {
        SCOPED_TRACE(date);
        EXPECT_EQ(scriptError(std::string("gamelua.addSecondsToTime(") + date + ", 1e300)"), "");
        EXPECT_EQ(scriptError(std::string("gamelua.addSecondsToTime(") + date + ", -1e300)"), "");
        EXPECT_EQ(scriptError(std::string("gamelua.getTimeDifference(") + date + ", " +
                              dateTable(2015, 1, 1) + ")"),
                  "");
        EXPECT_EQ(scriptError(std::string("gamelua.getTimeDifferenceInSeconds(") + date + ", " + date + ")"),
                  "");
        EXPECT_EQ(
            scriptError(std::string("gamelua.toNewTimeFormat({d = 1e300, h = -1/0, m = 0/0, s = 'x'})")), "");
    }
}

TEST_F(DatesInputTest, textFieldsWriteTheirTextIntoTheScriptTable) {
    run("gamelua.createTextInputField('name')\n"
        "gamelua.activateTextInputField('name', 'Bo')");
    EXPECT_TRUE(TextField::isKeyboardShown());
    // Typing goes to the active field, behind the text given at activation, and the script table
    // already holds the change when the call returns.
    TextField::insertText("b");
    EXPECT_EQ(eval("gamelua.textInputFields.name"), "Bob");
    TextField::deleteBackward();
    EXPECT_EQ(eval("gamelua.textInputFields.name"), "Bo");
    run("gamelua.deactivateTextInputField('name')");
    EXPECT_FALSE(TextField::isKeyboardShown());
    EXPECT_FALSE(TextField::insertText("x"));
    EXPECT_EQ(eval("gamelua.textInputFields.name"), "Bo");

    // The second removal finds nothing and must pass without an error or the warning counted
    // below: the two counted come from activating the removed field and deactivating one never
    // made.
    run("gamelua.removeTextInputField('name')\n"
        "gamelua.removeTextInputField('name')");
    EXPECT_FALSE(dates().hasTextInputField("name"));
    run("gamelua.activateTextInputField('name', 'again')\n"
        "gamelua.deactivateTextInputField('never')");
    EXPECT_EQ(log.count("Tried to access non-existant text input field!"), 2);
    EXPECT_TRUE(log.has(lang::log::WARNING, "Tried to access non-existant text input field!"));
    EXPECT_FALSE(TextField::isKeyboardShown());
}

TEST_F(DatesInputTest, aFieldMadeAgainReplacesTheOldOneAndAllGoWithTheGame) {
    run("gamelua.createTextInputField('f')\n"
        "gamelua.activateTextInputField('f', '')");
    EXPECT_TRUE(TextField::isKeyboardShown());
    // The replaced field was active, so its keyboard has to go with it; the new one waits for its
    // own activation.
    run("gamelua.createTextInputField('f')");
    EXPECT_FALSE(TextField::isKeyboardShown());
    EXPECT_TRUE(dates().hasTextInputField("f"));

    run("gamelua.activateTextInputField('f', 'x')");
    EXPECT_TRUE(TextField::isKeyboardShown());
    // Destroying the game must close an active field too, since the keyboard state is static in
    // TextField and can be asked for afterwards.
    game.reset();
    EXPECT_FALSE(TextField::isKeyboardShown());
}

TEST_F(DatesInputTest, theAccelerometerSwitchStartsStopsAndResetsTheFilter) {
    run("gamelua.setAccelerometerActive(true)");
    EXPECT_TRUE(game->accelerometerActive);
    pf::sdl::MotionManager::deliver(1, 0, 0);
    EXPECT_FLOAT_EQ(game->accelerometer->getAcceleration().x, 0.2f);
    // A nonzero value is planted so that the reset by the switch can be seen.
    game->filteredAccelerationX = 0.5f;
    run("gamelua.setAccelerometerActive(false)");
    EXPECT_FALSE(game->accelerometerActive);
    EXPECT_EQ(game->filteredAccelerationX, 0);
    // Stopped, it reads nothing.
    pf::sdl::MotionManager::deliver(1, 0, 0);
    EXPECT_EQ(game->accelerometer->getAcceleration().x, 0);
    game->filteredAccelerationX = 0.5f;
    run("gamelua.setAccelerometerActive(true)");
    EXPECT_EQ(game->filteredAccelerationX, 0);
    EXPECT_NE(scriptError("gamelua.setAccelerometerActive(nil)").find("Excepted type BOOLEAN"),
              std::string::npos);
}

TEST_F(DatesInputTest, theFrameFiltersTheAccelerometerWhileItIsOn) {
    run("gamelua.update = function() end");
    run("gamelua.setAccelerometerActive(true)");
    float expected = 0;
    for (double sample : {1.0, 1.0, -0.5, 0.25}) {
        pf::sdl::MotionManager::deliver(sample, 0, 0);
        // The reading is taken before the frame, since update blends this value into the filter.
        // The first sample, 1, reads as 0.2, so the first result is 0.8 * 0 + 0.2 * 0.2 = 0.04.
        const float reading = game->accelerometer->getAcceleration().x;
        game->update(1 / 60.f);
        expected = 0.8f * expected + 0.2f * reading;
        EXPECT_FLOAT_EQ(game->filteredAccelerationX, expected) << sample;
    }
    run("gamelua.setAccelerometerActive(false)");
    pf::sdl::MotionManager::deliver(1, 0, 0);
    game->update(1 / 60.f);
    EXPECT_EQ(game->filteredAccelerationX, 0);
}

} // namespace
