#pragma once

#include "lua/LuaObject.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lua {
class LuaState;
class LuaTable;
} // namespace lua

// The date of the maker's time service, fetched every five minutes on a request thread, and the
// scripts' date arithmetic against it (native.TimeStamp).
class ServerTimeStamp : public lua::LuaObject {
public:
    struct Settings {
        // Scheme and host of the development time service, used by the cheat clock.
        std::string developmentHost = "http://localhost";
        // Idle time after which a request fails as timed out.
        int32_t requestTimeoutMs = 30000;
    };

    // The server's date: year -1 while none is known.
    struct Date {
        int32_t year = -1;
        int32_t month = 0;
        int32_t day = 0;
        float secondsToNext = 0;
    };

    // dateUpdated is the game's notification, called from update on the frame thread.
    ServerTimeStamp(const lua::LuaTable& native, lua::LuaState* state, std::function<void()> dateUpdated,
                    Settings settings);
    ServerTimeStamp(const lua::LuaTable& native, lua::LuaState* state, std::function<void()> dateUpdated)
        : ServerTimeStamp(native, state, std::move(dateUpdated), Settings()) {}
    // A running request is left to finish into its own state.
    ~ServerTimeStamp();

    // Without a time server (an empty base) the URL stays empty, which is logged once at INFO.
    void setupTimeUrl();
    void update(float dt);
    void requestRefresh() { refreshTimer = 300; }

    // -1 while no date is known, 1 when the server date is on or after the date, else 0.
    int8_t compareDate(int32_t year, int32_t month, int32_t day) const;
    std::string getCurrentDate() const;
    bool isTimeStampAvailable() const;
    Date getDate() const;
    const std::string& getUrl() const { return url; }

    // Reads the tokens of a reply into the date: "today" followed by year-month-day, "seconds-to-next"
    // followed by whole seconds. Dates shorter than ten characters are outside the format and ignored.
    static void readReply(const std::string& body, Date& date);
    // The day after (day, month, year) in the Gregorian calendar.
    static void nextDay(int32_t& day, int32_t& month, int32_t& year);

    // How a failed request's URL-loading code moves the refresh timer at the next update.
    static int failureKindOf(int32_t code);
    static float timerAfterFailure(int kind, float refreshTimer);

    // Waits until no request thread of any time stamp is running; false when the wait ran out.
    static bool waitForRequests(std::chrono::milliseconds limit);

private:
    struct Shared;

    void startRequest();

    int getSecondsToDate(lua::LuaState* state);
    std::string getDateAfterSeconds(int seconds);
    std::string getDateAfterSecondsFromDate(int day, int month, int year, int seconds);
    int checkIfDatePassed(int year, int month, int day);
    int checkIfDateCurrent(int year, int month, int day);
    bool available();
    int getCurrentYear();
    int getCurrentMonth();
    int getCurrentDay();
    int getCurrentSecondsToNext();
    int getEpoch(lua::LuaState* state);
    int cheatToggleDevClock();
    bool isUsingCheatTime();
    std::string currentDate() { return getCurrentDate(); }

    lua::LuaState* state;
    std::function<void()> dateUpdated;
    Settings settings;
    float refreshTimer = 0;
    bool cheatClock = false;
    // Empty while no time server is configured: no request is sent and the date stays unknown.
    std::string url;
    bool reportedNoServer = false;
    std::shared_ptr<Shared> shared;
};
