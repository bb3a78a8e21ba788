/*
 * Gives scripts date arithmetic, the local time, named text input fields and the accelerometer
 * switch. Dates arrive as Lua tables and become either a CalendarDate or a std::tm.
 * addSecondsToTime works on CalendarDate with 64-bit Gregorian sums that know no time zone, while
 * the time differences go through mktime and so depend on the local zone. The current time comes
 * from a replaceable clock through localNow. Text fields live in textInputFields under their names
 * and must be created before they are activated or deactivated; an unknown name only logs a
 * warning.
 */
#include "gamelua/DatesInput.h"

#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "native/TextInput.h"
#include "pf/Accelerometer.h"

#include <lua.hpp>

#include <climits>
#include <cmath>

namespace gamelua {

namespace {

// Script numbers are whole within +-2^53; anything beyond (and infinities) is held there, so the
// calendar sums below cannot overflow 64 bits.
constexpr double WHOLE_LIMIT = 9007199254740992.0;

// NaN is sorted out first because it has no integer value to convert to. Fractions are cut towards
// zero, so -1.5 becomes -1.
int64_t wholeNumber(double value) {
    if (std::isnan(value)) return 0;
    return int64_t(std::trunc(std::fmax(-WHOLE_LIMIT, std::fmin(WHOLE_LIMIT, value))));
}

// Read as a double because a float holds whole numbers exactly only up to 2^24.
int64_t wholeField(const lua::LuaTable& table, const char* key) {
    return wholeNumber(table.get<double>(key));
}

int clampToInt(int64_t value) {
    return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, value)));
}

// C++ division rounds towards zero, which would break carries below zero. For -1 and 60 the plain
// quotient is 0, while this gives -1 and floorMod gives 59: one second before the full minute. b
// must not be 0.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of a Gregorian date whose month is 1 to 12 (the day may lie outside its month).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Counts years from March, so that a leap day falls at the end of the year; January and
    // February belong to the year before.
    year -= month <= 2;
    const int64_t era = floorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before the month: 31 for
    // April, 306 for January.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. 1970-01-01 falls in era 4 on day 135080, and 584388 +
    // 135080 - 719468 gives 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil. It writes only day, month and year, so the clock fields that
// addSeconds has already filled in survive.
void civilFromDays(int64_t days, CalendarDate& date) {
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 would otherwise give year 400 instead of 399.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    date.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Month 0 is March, so index 9 is December and 10 is January, whose year is moved on by one
    // below.
    date.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    date.year = yearOfEra + era * 400 + (date.month <= 2);
}

CalendarDate readCalendarDate(const lua::LuaTable& table) {
    CalendarDate date;
    date.year = wholeField(table, "year");
    date.month = wholeField(table, "month");
    date.day = wholeField(table, "day");
    date.hour = wholeField(table, "hour");
    date.minutes = wholeField(table, "minutes");
    date.seconds = wholeField(table, "seconds");
    return date;
}

// Hour, minutes and seconds count only when they are numbers; the daylight-saving flag stays 0, so
// mktime reads every date as standard time.
std::tm readDateTable(const lua::LuaTable& table) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    tm.tm_year = clampToInt(wholeField(table, "year") - 1900);
    tm.tm_mon = clampToInt(wholeField(table, "month") - 1);
    tm.tm_mday = clampToInt(wholeField(table, "day"));
    if (table.getType("hour") == LUA_TNUMBER) tm.tm_hour = clampToInt(wholeField(table, "hour"));
    if (table.getType("minutes") == LUA_TNUMBER) tm.tm_min = clampToInt(wholeField(table, "minutes"));
    if (table.getType("seconds") == LUA_TNUMBER) tm.tm_sec = clampToInt(wholeField(table, "seconds"));
    tm.tm_isdst = 0;
    return tm;
}

// Positive when a is later than b. mktime may rewrite the structure it is given, so it works on
// local copies.
double secondsBetween(const lua::LuaTable& a, const lua::LuaTable& b) {
    std::tm first = readDateTable(a), second = readDateTable(b);
    return std::difftime(std::mktime(&first), std::mktime(&second));
}

// Returns the number of values left on the Lua stack, so raw methods can return its result
// directly.
int pushDate(lua::LuaState* state, const CalendarDate& date) {
    lua::LuaTable table(state);
    table.set("year", double(date.year));
    table.set("month", double(date.month));
    table.set("day", double(date.day));
    table.set("hour", double(date.hour));
    table.set("minutes", double(date.minutes));
    table.set("seconds", double(date.seconds));
    table.push();
    return 1;
}

// A number argument of a raw method, read in full precision.
double numberArgument(lua::LuaState* state, int index) {
    // Checked first because lua_tonumber gives 0 for a value it cannot convert, which would pass
    // as a real argument.
    state->expectType(index, LUA_TNUMBER);
    return lua_tonumber(state->getState(), index);
}

} // namespace

// Each unit keeps its remainder and passes the rest upward: 23:59:50 plus 15 seconds gives 65
// seconds, so 5 carry 1, then minute 0, hour 0 and one more day. A negative n borrows the same
// way, and fields already out of range are brought back into it.
CalendarDate addSeconds(const CalendarDate& date, int64_t n) {
    CalendarDate result;
    const int64_t seconds = date.seconds + n;
    result.seconds = floorMod(seconds, 60);
    const int64_t minutes = date.minutes + floorDiv(seconds, 60);
    result.minutes = floorMod(minutes, 60);
    const int64_t hours = date.hour + floorDiv(minutes, 60);
    result.hour = floorMod(hours, 24);
    // A month outside 1 to 12 carries into the year first, as mktime would.
    const int64_t year = date.year + floorDiv(date.month - 1, 12);
    // Month 14 becomes month 2 of the following year.
    const int64_t month = floorMod(date.month - 1, 12) + 1;
    // Counting from the first of the month lets the day run past its end: day 31 in April comes
    // out as 1 May.
    civilFromDays(daysFromCivil(year, month, 1) + date.day - 1 + floorDiv(hours, 24), result);
    return result;
}

DatesInput::DatesInput(GameLua& game) : game(game), clock([] { return std::time(nullptr); }) {}

// Defaulted here, where TextInput is a complete type, as destroying the owned fields requires.
DatesInput::~DatesInput() = default;

void DatesInput::publish(lua::LuaObject& table) {
    setMethod(table, "createTextInputField", this, &DatesInput::createTextInputField);
    setMethod(table, "removeTextInputField", this, &DatesInput::removeTextInputField);
    setMethod(table, "activateTextInputField", this, &DatesInput::activateTextInputField);
    setMethod(table, "deactivateTextInputField", this, &DatesInput::deactivateTextInputField);
    setMethod(table, "getCurrentTime", this, &DatesInput::getCurrentTime);
    setRawMethod(table, "getTimeDifference", this, &DatesInput::getTimeDifference);
    setRawMethod(table, "getTimeDifferenceInSeconds", this, &DatesInput::getTimeDifferenceInSeconds);
    setRawMethod(table, "addSecondsToTime", this, &DatesInput::addSecondsToTime);
    setRawMethod(table, "toNewTimeFormat", this, &DatesInput::toNewTimeFormat);
    setMethod(table, "setAccelerometerActive", this, &DatesInput::setAccelerometerActive);
}

// The function must not be empty, since localNow calls it without a test.
void DatesInput::setClock(std::function<std::time_t()> newClock) {
    clock = std::move(newClock);
}

std::tm DatesInput::localNow() const {
    const std::time_t now = clock();
    std::tm tm{};
    // Fills the caller's own structure, unlike localtime, whose result is a shared static buffer.
    localtime_r(&now, &tm);
    return tm;
}

lua::LuaTable DatesInput::getCurrentTime() {
    const std::tm now = localNow();
    lua::LuaTable table(game.state);
    // Undoes the std::tm offsets, so that a script can hand this table straight to the difference
    // functions, which apply them again.
    table.set("year", now.tm_year + 1900);
    table.set("month", now.tm_mon + 1);
    table.set("day", now.tm_mday);
    table.set("hour", now.tm_hour);
    table.set("minutes", now.tm_min);
    table.set("seconds", now.tm_sec);
    return table;
}

int DatesInput::getTimeDifference(lua::LuaState* state) {
    // The absolute value makes the order of the two dates irrelevant here, unlike in
    // getTimeDifferenceInSeconds.
    const double difference = std::fabs(secondsBetween(state->toTable(1), state->toTable(2)));
    // Whole seconds in 64 bits: differences beyond 136 years keep their days.
    const int64_t s = wholeNumber(difference);
    lua::LuaTable table(state);
    // Each unit is what remains after the larger ones: 93784 seconds give 1 day, 2 hours, 3
    // minutes and 4 seconds.
    table.set("days", double(s / 86400));
    table.set("hours", double(s / 3600 % 24));
    table.set("minutes", double(s / 60 % 60));
    table.set("seconds", double(s % 60));
    table.push();
    return 1;
}

int DatesInput::getTimeDifferenceInSeconds(lua::LuaState* state) {
    // Keeps the sign: the first date minus the second, negative when the first is earlier.
    lua_pushnumber(state->getState(), secondsBetween(state->toTable(1), state->toTable(2)));
    return 1;
}

int DatesInput::addSecondsToTime(lua::LuaState* state) {
    const lua::LuaTable date = state->toTable(1);
    // A fraction of a second is dropped, and a negative count goes back in time.
    const int64_t n = wholeNumber(numberArgument(state, 2));
    return pushDate(state, addSeconds(readCalendarDate(date), n));
}

// The old table has only d, h, m and s, so year and month are taken from the present local date.
int DatesInput::toNewTimeFormat(lua::LuaState* state) {
    const lua::LuaTable old = state->toTable(1);
    const std::tm now = localNow();
    CalendarDate date;
    date.year = now.tm_year + 1900;
    date.month = now.tm_mon + 1;
    date.day = wholeField(old, "d");
    date.hour = wholeField(old, "h");
    date.minutes = wholeField(old, "m");
    date.seconds = wholeField(old, "s");
    return pushDate(state, date);
}

// The map keeps ownership; the pointer is good only until the field is removed or replaced.
TextInput* DatesInput::findField(const std::string& name) const {
    const auto found = textInputFields.find(name);
    if (found != textInputFields.end()) return found->second.get();
    KESTRA_LOG("", lang::log::WARNING, "Tried to access non-existant text input field!");
    return nullptr;
}

void DatesInput::createTextInputField(std::string name) {
    // A field made again under its name replaces the old one, whose platform field goes with it.
    auto field = std::make_unique<TextInput>(name, &game);
    // The new field is fully built before this assignment destroys the old one, so both exist for
    // a moment.
    textInputFields[name] = std::move(field);
}

void DatesInput::removeTextInputField(std::string name) {
    // Erasing an unknown name does nothing and, unlike findField, logs nothing.
    textInputFields.erase(name);
}

void DatesInput::activateTextInputField(std::string name, std::string text) {
    if (TextInput* field = findField(name)) field->activate(text);
}

void DatesInput::deactivateTextInputField(std::string name) {
    if (TextInput* field = findField(name)) field->deactivate();
}

void DatesInput::setAccelerometerActive(bool active) {
    if (active)
        game.accelerometer->start();
    else
        game.accelerometer->stop();
    game.accelerometerActive = active;
    // Cleared on switching on and off alike, so no value from an earlier period is left over.
    game.filteredAccelerationX = 0;
}

} // namespace gamelua
