#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaTable.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

class TextInput;

namespace gamelua {

class GameLua;

// A calendar date of the scripts, with the fields of their date tables. Values may lie outside their
// usual ranges; the arithmetic normalises them.
struct CalendarDate {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minutes = 0;
    int64_t seconds = 0;
};

// The date n seconds after (or, for a negative n, before) the given one, on the Gregorian calendar.
CalendarDate addSeconds(const CalendarDate& date, int64_t n);

// Dates and time differences, text input fields and the accelerometer switch.
class DatesInput {
public:
    explicit DatesInput(GameLua& game);
    ~DatesInput();
    DatesInput(const DatesInput&) = delete;
    DatesInput& operator=(const DatesInput&) = delete;

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The calendar time that "now" means to the scripts; the system clock unless replaced.
    void setClock(std::function<std::time_t()> clock);

    lua::LuaTable getCurrentTime();
    int getTimeDifference(lua::LuaState* state);
    int getTimeDifferenceInSeconds(lua::LuaState* state);
    int addSecondsToTime(lua::LuaState* state);
    int toNewTimeFormat(lua::LuaState* state);

    void createTextInputField(std::string name);
    void removeTextInputField(std::string name);
    void activateTextInputField(std::string name, std::string text);
    void deactivateTextInputField(std::string name);
    bool hasTextInputField(const std::string& name) const { return textInputFields.count(name) != 0; }

    void setAccelerometerActive(bool active);

private:
    std::tm localNow() const;
    TextInput* findField(const std::string& name) const;

    GameLua& game;
    std::function<std::time_t()> clock;
    std::map<std::string, std::unique_ptr<TextInput>> textInputFields;
};

} // namespace gamelua
