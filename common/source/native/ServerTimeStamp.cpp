/*
 * Keeps the server's calendar date and the seconds left in its day, and answers date questions
 * from Lua scripts. setupTimeUrl() builds the request address, update() starts a request on a
 * detached thread when one is due, and readReply() fills the date. The thread and this object meet
 * only in the reference-counted Shared block: a mutex guards the date, and atomic flags carry
 * results back to update(), which runs the dateUpdated callback. A year of -1 means that the date
 * is unknown.
 */
#include "native/ServerTimeStamp.h"

#include "lang/Log.h"
#include "lua/LuaState.h"
#include "lua/LuaTable.h"
#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr float REFRESH_INTERVAL = 300;
constexpr int32_t TIMED_OUT = -1001;
constexpr int32_t OFFLINE = -1009;
// Keeps later integer arithmetic in range: 86400 - (-1000000000) is 1000086400, which still fits
// in 32 bits.
constexpr int32_t MAX_SECONDS = 1000000000;
// The reply is a handful of comma-separated fields.
constexpr size_t MAX_REPLY_BYTES = 16 * 1024;

enum FailureKind { NO_FAILURE = 0, TIMED_OUT_FAILURE = 1, OFFLINE_FAILURE = 3 };

// Live request threads of every time stamp, so shutdown (and tests) can wait for them.
std::mutex g_requestsMutex;
std::condition_variable g_requestsDone;
// Guarded by g_requestsMutex, like the wait on g_requestsDone.
int g_requests = 0;

// The leading decimal number of the text, 0 when there is none, saturated to 32 bits.
int32_t leadingNumber(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// A value of the URL's query: everything but the unreserved characters is percent-encoded.
std::string encodeQueryValue(const std::string& value) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would give a negative index into HEX. A space (0x20)
    // becomes "%20" and byte 0xE4 becomes "%E4".
    for (const unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// A field of the table as text: strings and numbers, "" for anything else.
std::string fieldText(const lua::LuaTable& table, const char* key) {
    return table.get<std::string>(key);
}

// The table "settings" of gamelua when it is one.
bool settingsTable(lua::LuaState* state, const lua::LuaTable& gamelua, lua::LuaTable& settings) {
    lua_State* L = state->getState();
    gamelua.push();
    lua_getfield(L, -1, "settings");
    const bool isTable = lua_istable(L, -1);
    // Removes both gamelua and the field, leaving the stack as it was found.
    lua_pop(L, 2);
    if (isTable) settings = gamelua.getTable("settings");
    return isTable;
}

std::string dateText(int32_t year, int32_t month, int32_t day) {
    return std::to_string(year) + "_" + std::to_string(month) + "_" + std::to_string(day);
}

// A calendar field for mktime, saturated instead of overflowing for extreme script arguments.
int tmField(int64_t value) {
    return int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool isLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

// What a request thread writes into: it outlives the time stamp while a request runs.
struct ServerTimeStamp::Shared {
    // Guards date, which the request thread writes and the script methods read.
    mutable std::recursive_mutex mutex;
    Date date;
    std::atomic<bool> requestInFlight{false};
    std::atomic<bool> dateReceived{false};
    std::atomic<int> failureKind{NO_FAILURE};
};

ServerTimeStamp::ServerTimeStamp(const lua::LuaTable& native, lua::LuaState* state,
                                 std::function<void()> dateUpdated, Settings settings)
    : lua::LuaObject(state), state(state), dateUpdated(std::move(dateUpdated)), settings(std::move(settings)),
      shared(std::make_shared<Shared>()) {
    setMethod("getSecondsToDate", this, &ServerTimeStamp::getSecondsToDate);
    setMethod("getDateAfterSeconds", this, &ServerTimeStamp::getDateAfterSeconds);
    setMethod("getDateAfterSecondsFromDate", this, &ServerTimeStamp::getDateAfterSecondsFromDate);
    setMethod("checkIfDatePassed", this, &ServerTimeStamp::checkIfDatePassed);
    setMethod("checkIfDateCurrent", this, &ServerTimeStamp::checkIfDateCurrent);
    setMethod("getCurrentDate", this, &ServerTimeStamp::currentDate);
    setMethod("isTimeStampAvailable", this, &ServerTimeStamp::available);
    setMethod("getCurrentYear", this, &ServerTimeStamp::getCurrentYear);
    setMethod("getCurrentMonth", this, &ServerTimeStamp::getCurrentMonth);
    setMethod("getCurrentDay", this, &ServerTimeStamp::getCurrentDay);
    setMethod("getCurrentSecondsToNext", this, &ServerTimeStamp::getCurrentSecondsToNext);
    setMethod("getEpoch", this, &ServerTimeStamp::getEpoch);
    setMethod("cheatToggleDevClock", this, &ServerTimeStamp::cheatToggleDevClock);
    setMethod("isUsingCheatTime", this, &ServerTimeStamp::isUsingCheatTime);
    native.set("TimeStamp", *this);

    const lua::LuaTable gamelua = state->getGlobals()->getTable("gamelua");
    lua::LuaTable settingsValues;
    if (settingsTable(state, gamelua, settingsValues)) {
        const std::string type = fieldText(settingsValues, "defaultCheatClockType");
        char* end = nullptr;
        const double value = std::strtod(type.c_str(), &end);
        // The leading number is cut to an integer, so "2" and "2.7" turn the cheat clock on, while
        // "3", an empty text or one without a number does not.
        if (!type.empty() && end != type.c_str() && int64_t(value) == 2) cheatClock = true;
    }
}

// Does not wait for a running request: its thread holds its own reference to Shared.
ServerTimeStamp::~ServerTimeStamp() = default;

// The constructor does not call this. Calling it again, as the cheat toggle does, drops the known
// date and leads to a new request.
void ServerTimeStamp::setupTimeUrl() {
    const lua::LuaTable gamelua = state->getGlobals()->getTable("gamelua");
    std::string base = fieldText(gamelua, "cloudDomain");
    std::string suffix;
    if (cheatClock) {
        base = settings.developmentHost;
        suffix = "&dev=true";
    }
    // Makes the timer count as expired, so the next update() can send a request without waiting a
    // full interval.
    refreshTimer = REFRESH_INTERVAL;
    {
        std::lock_guard<std::recursive_mutex> lock(shared->mutex);
        shared->date.year = -1;
    }
    if (base.empty()) {
        // An empty url is what stops update() from starting requests.
        url.clear();
        if (!reportedNoServer)
            KESTRA_LOG("TimeStamp", lang::log::INFO, "No time server configured; the server date stays unknown");
        reportedNoServer = true;
        return;
    }
    url = base +
          "/content/feature/time2014/?clock=" + encodeQueryValue(fieldText(gamelua, "timeMachineServer")) +
          suffix + "&device=" + encodeQueryValue(fieldText(gamelua, "deviceModel")) +
          "&version=" + encodeQueryValue(fieldText(gamelua, "gameVersionNumber")) + "&";
    lua::LuaTable settingsValues;
    if (settingsTable(state, gamelua, settingsValues)) {
        const std::string uid = fieldText(settingsValues, "uid");
        if (!uid.empty()) url += "&uid=" + encodeQueryValue(uid);
    }
}

void ServerTimeStamp::update(float dt) {
    refreshTimer += dt;
    // Applied before the check below, so a time-out can lead to a new request in this same update.
    // The exchange makes each failure count only once.
    refreshTimer = timerAfterFailure(shared->failureKind.exchange(NO_FAILURE), refreshTimer);
    if (refreshTimer >= REFRESH_INTERVAL && !shared->requestInFlight && !url.empty()) {
        // Reset at the start of a request, not at its reply, so the interval runs from one start
        // to the next.
        refreshTimer = 0;
        startRequest();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(shared->mutex);
        // Only the countdown moves between replies; the calendar day is not advanced here when it
        // runs out.
        if (shared->date.year >= 0 && shared->date.secondsToNext > 0) shared->date.secondsToNext -= dt;
    }
    // The exchange clears the flag, so several replies before one update give a single callback.
    // It runs on the thread of update() and after the lock is released.
    if (shared->dateReceived.exchange(false) && dateUpdated) dateUpdated();
}

void ServerTimeStamp::startRequest() {
    // Set before the thread exists, so that the next update() cannot start a second request.
    shared->requestInFlight = true;
    {
        std::lock_guard<std::mutex> lock(g_requestsMutex);
        // Counted before the thread starts; otherwise waitForRequests() could see 0 while a
        // request is about to run.
        ++g_requests;
    }
    // The thread holds its own copies, so it never touches this object.
    std::thread([shared = shared, url = url, timeout = settings.requestTimeoutMs] {
        try {
            net::HttpRequest request;
            request.setTimeout(timeout);
            request.setMaxBodySize(MAX_REPLY_BYTES);
            const net::HttpResponse response = request.get(url);
            // Any other status joins the network errors in the handler below, which logs it and
            // records the kind of failure.
            if (response.status != 200)
                throw net::HttpRequestException(lang::Format(
                    "Creating HttpFileInputStream failed with status: {0} URL: {1}", response.status, url));
            std::lock_guard<std::recursive_mutex> lock(shared->mutex);
            readReply(response.body, shared->date);
            // A reply without a usable "today" leaves an unknown date unknown, and then no update
            // is announced.
            if (shared->date.year != -1) shared->dateReceived = true;
        } catch (const net::HttpRequestException& e) {
            lang::log::log("TimeStamp", __FILE__, __func__, __LINE__, lang::log::WARNING,
                           "HttpException in TimeStamp: %s", e.what());
            shared->failureKind = failureKindOf(e.getCode());
        } catch (...) {
        }
        // Reached after a failure too, since both handlers fall through to here. If the flag
        // stayed set, update() would never send another request.
        shared->requestInFlight = false;
        std::lock_guard<std::mutex> lock(g_requestsMutex);
        // The last step of the thread, after its writes to Shared, so a count of 0 means that
        // every counted request has stored its result.
        if (--g_requests == 0) g_requestsDone.notify_all();
    }).detach();
}

int ServerTimeStamp::failureKindOf(int32_t code) {
    return code == TIMED_OUT ? TIMED_OUT_FAILURE : code == OFFLINE ? OFFLINE_FAILURE : NO_FAILURE;
}

float ServerTimeStamp::timerAfterFailure(int kind, float refreshTimer) {
    // A time-out retries at once; offline pushes the next attempt back; anything else waits its turn.
    if (kind == TIMED_OUT_FAILURE) return REFRESH_INTERVAL;
    // A timer at 10 drops to 2.5, which puts the next attempt 297.5 away instead of 290.
    if (kind == OFFLINE_FAILURE) return refreshTimer * 0.25f;
    return refreshTimer;
}

// Returns true when no request is left, and false when the limit passes with one still running.
bool ServerTimeStamp::waitForRequests(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(g_requestsMutex);
    return g_requestsDone.wait_for(lock, limit, [] { return g_requests == 0; });
}

// The reply is a flat list of names, each followed by its value:
// "today,2014-05-17,seconds-to-next,3600" gives 2014, 5, 17 and 3600. Fields that the reply does
// not name keep their earlier values.
void ServerTimeStamp::readReply(const std::string& body, Date& date) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < body.size()) {
        const size_t comma = body.find(',', start);
        const size_t end = comma == std::string::npos ? body.size() : comma;
        pieces.emplace_back(body, start, end - start);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Written as i + 1 < size so that every name has a value after it and an empty list does not
    // wrap below zero.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string& value = pieces[i + 1];
        if (pieces[i] == "today") {
            // Ten characters hold year, month and day with their separators; on a text shorter
            // than 8, substr(8, 2) would throw.
            if (value.size() < 10) continue;
            date.year = leadingNumber(value.substr(0, 4));
            date.month = leadingNumber(value.substr(5, 2));
            date.day = leadingNumber(value.substr(8, 2));
        } else if (pieces[i] == "seconds-to-next") {
            // Far beyond a day, yet safe to turn back into whole seconds.
            date.secondsToNext = float(std::clamp(leadingNumber(value), -MAX_SECONDS, MAX_SECONDS));
        }
    }
}

// Moves the date on by one day in place: 31 December 2014 becomes 1 January 2015, and 28 February
// 2016 becomes the 29th.
void ServerTimeStamp::nextDay(int32_t& day, int32_t& month, int32_t& year) {
    int32_t last = 31;
    if (month == 2)
        last = isLeapYear(year) ? 29 : 28;
    else if (month == 4 || month == 6 || month == 9 || month == 11)
        last = 30;
    if (day == last) {
        day = 1;
        if (++month == 13) {
            month = 1;
            if (year < INT32_MAX) ++year;
        }
    } else {
        ++day;
    }
}

// Returns a copy made under the lock, so a caller works with one consistent date while a reply may
// be arriving.
ServerTimeStamp::Date ServerTimeStamp::getDate() const {
    std::lock_guard<std::recursive_mutex> lock(shared->mutex);
    return shared->date;
}

// Returns 1 when the server date is the given day or later, 0 when that day is still ahead, and -1
// for a negative year. With the server at 2014-5-17, the 17th gives 1 and the 18th gives 0. An
// unknown server date has year -1 and so gives 0.
int8_t ServerTimeStamp::compareDate(int32_t year, int32_t month, int32_t day) const {
    if (year < 0) return -1;
    const Date d = getDate();
    if (d.year < year || (d.year == year && d.month < month) ||
        (d.year == year && d.month == month && d.day < day))
        return 0;
    return 1;
}

std::string ServerTimeStamp::getCurrentDate() const {
    const Date d = getDate();
    // Month and day are not padded: 7 May 2014 reads "2014_5_7".
    return d.year < 0 ? "-1" : dateText(d.year, d.month, d.day);
}

bool ServerTimeStamp::isTimeStampAvailable() const {
    return getDate().year != -1;
}

int ServerTimeStamp::getSecondsToDate(lua::LuaState* caller) {
    const int year = caller->toInt(1), month = caller->toInt(2), day = caller->toInt(3);
    const Date d = getDate();
    // Daylight saving is left to mktime for both times, so a summer date is not an hour off.
    const int s = 86400 - int(d.secondsToNext);
    std::tm now{};
    // std::tm counts years from 1900 and months from 0.
    now.tm_year = tmField(int64_t(d.year) - 1900);
    now.tm_mon = tmField(int64_t(d.month) - 1);
    now.tm_mday = d.day;
    now.tm_hour = s / 3600;
    now.tm_min = (s % 3600) / 60;
    now.tm_sec = s % 60;
    now.tm_isdst = -1;
    std::tm target{};
    target.tm_year = tmField(int64_t(year) - 1900);
    target.tm_mon = tmField(int64_t(month) - 1);
    target.tm_mday = day;
    target.tm_isdst = -1;
    // The target is midnight at the start of its day, so at 23:00 the next day is normally 3600
    // away. A day already begun gives a negative result.
    lua_pushnumber(caller->getState(), std::difftime(std::mktime(&target), std::mktime(&now)));
    return 1;
}

int ServerTimeStamp::getEpoch(lua::LuaState* caller) {
    const Date d = getDate();
    std::tm now{};
    now.tm_year = tmField(int64_t(d.year) - 1900);
    now.tm_mon = tmField(int64_t(d.month) - 1);
    now.tm_mday = d.day;
    now.tm_hour = 13;
    // May be far above 59; mktime carries the excess into minutes, hours and days.
    now.tm_sec = int(86400.0 - double(d.secondsToNext));
    now.tm_isdst = -1;
    lua_pushnumber(caller->getState(), double(std::mktime(&now)));
    return 1;
}

std::string ServerTimeStamp::getDateAfterSeconds(int seconds) {
    const Date d = getDate();
    return getDateAfterSecondsFromDate(d.day, d.month, d.year, seconds);
}

// The arguments run day, month, year, unlike the year, month, day of the checkIf methods. Even
// with a date passed in, the result is "-1" until the server date is known.
std::string ServerTimeStamp::getDateAfterSecondsFromDate(int day, int month, int year, int seconds) {
    if (getDate().year < 0) return "-1";
    // Only full days count: 90000 seconds move the date by one day and the other 3600 are dropped.
    // Less than 86400, or a negative number, leaves it unchanged.
    for (; seconds > 86399; seconds -= 86400)
        nextDay(day, month, year);
    return dateText(year, month, day);
}

int ServerTimeStamp::checkIfDatePassed(int year, int month, int day) {
    return compareDate(year, month, day);
}

// Returns 1 only for the server's current day, -1 for a negative year and 0 otherwise, which
// includes an unknown server date.
int ServerTimeStamp::checkIfDateCurrent(int year, int month, int day) {
    if (year < 0) return -1;
    const Date d = getDate();
    return d.year == year && d.month == month && d.day == day ? 1 : 0;
}

bool ServerTimeStamp::available() {
    return isTimeStampAvailable();
}

int ServerTimeStamp::getCurrentYear() {
    return getDate().year;
}
int ServerTimeStamp::getCurrentMonth() {
    return getDate().month;
}
int ServerTimeStamp::getCurrentDay() {
    return getDate().day;
}
int ServerTimeStamp::getCurrentSecondsToNext() {
    return int(getDate().secondsToNext);
}

int ServerTimeStamp::cheatToggleDevClock() {
    cheatClock = !cheatClock;
    // The address depends on cheatClock, so it is rebuilt; the date from the other clock is
    // dropped with it.
    setupTimeUrl();
    return 0;
}

bool ServerTimeStamp::isUsingCheatTime() {
    return cheatClock;
}
