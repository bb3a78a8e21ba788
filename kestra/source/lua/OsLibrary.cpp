/*
 * Provides the script's os table with clock, date, difftime and time, registered by openOsLibrary.
 * The functions take arguments from the Lua stack and push one result. date turns a time into text
 * or a table of fields, and time turns such a table back into a number, so the two must apply
 * opposite shifts to month and year.
 */
#include "Libraries.h"
#include "lua/LuaState.h"
#include "lua/NativeGuard.h"

#include <lua.hpp>

#include <cstring>
#include <ctime>
#include <limits>

namespace lua::detail {

namespace {

int osClock(lua_State* L) {
    // POSIX fixes CLOCKS_PER_SEC at one million, so this factor turns processor ticks into
    // seconds.
    lua_pushnumber(L, lua_Number(std::clock()) * 0.000001);
    return 1;
}

// Expects the table on top; once the value is pushed the table is at -2.
void setField(lua_State* L, const char* key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void setBoolField(lua_State* L, const char* key, int value) {
    // A negative flag means the system does not know.
    if (value < 0) return;
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// Converts a script number to a time; numbers beyond time_t's range saturate (the plain cast is undefined).
std::time_t toTime(lua_Number number) {
    // Only NaN differs from itself, and it has no integer form.
    if (!(number == number)) return 0;
    // The bound lies just below the 64-bit limit of about 9.223e18, so with a 64-bit time_t
    // whatever passes both tests fits the cast.
    if (number >= 9.2e18) return std::numeric_limits<std::time_t>::max();
    if (number <= -9.2e18) return std::numeric_limits<std::time_t>::min();
    return std::time_t(number);
}

int osDate(lua_State* L) {
    const char* format = luaL_optstring(L, 1, "%c");
    std::time_t t = lua_isnoneornil(L, 2) ? std::time(nullptr) : toTime(luaL_checknumber(L, 2));
    std::tm broken{};
    std::tm* ok = nullptr;
    // A leading ! selects UTC and is not part of the format itself.
    if (*format == '!') {
        ok = gmtime_r(&t, &broken);
        ++format;
    } else {
        ok = localtime_r(&t, &broken);
    }
    // The conversion fails when the year does not fit in tm_year; the script then gets nil.
    if (!ok) {
        lua_pushnil(L);
        return 1;
    }
    if (std::strcmp(format, "*t") == 0) {
        lua_createtable(L, 0, 9);
        setField(L, "sec", broken.tm_sec);
        setField(L, "min", broken.tm_min);
        setField(L, "hour", broken.tm_hour);
        setField(L, "day", broken.tm_mday);
        // struct tm counts months, weekdays and year days from 0 and years from 1900. March 2024
        // is stored as 2 and 124 and comes out as 3 and 2024.
        setField(L, "month", broken.tm_mon + 1);
        setField(L, "year", broken.tm_year + 1900);
        setField(L, "wday", broken.tm_wday + 1);
        setField(L, "yday", broken.tm_yday + 1);
        setBoolField(L, "isdst", broken.tm_isdst);
        return 1;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (; *format; ++format) {
        // A % at the very end has no conversion letter after it and is copied as it stands.
        if (format[0] != '%' || format[1] == '\0') {
            luaL_addchar(&buffer, *format);
            continue;
        }
        // Steps onto the conversion letter; the loop's own increment then moves past it.
        // Formatting one conversion at a time means the buffer limits a single piece, not the
        // whole result.
        const char conversion[3] = {'%', *++format, '\0'};
        char text[200];
        size_t length = std::strftime(text, sizeof text, conversion, &broken);
        luaL_addlstring(&buffer, text, length);
    }
    luaL_pushresult(&buffer);
    return 1;
}

int osDifftime(lua_State* L) {
    lua_pushnumber(L, std::difftime(toTime(luaL_checknumber(L, 1)), toTime(luaL_optnumber(L, 2, 0))));
    return 1;
}

// A field of the date table on top; a negative fallback makes the field required.
int getField(lua_State* L, const char* key, int fallback) {
    lua_getfield(L, -1, key);
    int value = fallback;
    // lua_isnumber also accepts numeric strings, so "30" works as a field.
    if (lua_isnumber(L, -1))
        value = numberToInt(lua_tonumber(L, -1));
    else if (fallback < 0)
        return luaL_error(L, "field '%s' missing in date table", key);
    lua_pop(L, 1);
    return value;
}

// An absent field becomes -1, which leaves it to mktime to find out whether daylight saving
// applies; an explicit false becomes 0.
int getBoolField(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    int value = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
    lua_pop(L, 1);
    return value;
}

int osTime(lua_State* L) {
    std::time_t t;
    if (lua_isnoneornil(L, 1)) {
        t = std::time(nullptr);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        // Drops extra arguments so that the table is on top, where getField and getBoolField look
        // for it.
        lua_settop(L, 1);
        std::tm broken{};
        broken.tm_sec = getField(L, "sec", 0);
        broken.tm_min = getField(L, "min", 0);
        broken.tm_hour = getField(L, "hour", 12);
        broken.tm_mday = getField(L, "day", -1);
        broken.tm_mon = getField(L, "month", -1) - 1;
        broken.tm_year = getField(L, "year", -1) - 1900;
        broken.tm_isdst = getBoolField(L, "isdst");
        // mktime reads the fields as local time and carries over values out of range: January 32
        // becomes February 1.
        t = std::mktime(&broken);
    }
    if (t == std::time_t(-1))
        lua_pushnil(L);
    else
        lua_pushnumber(L, lua_Number(t));
    return 1;
}

const luaL_Reg osFunctions[] = {
    {"clock", &guarded<&osClock>}, {"date", &guarded<&osDate>}, {"difftime", &guarded<&osDifftime>},
    {"time", &guarded<&osTime>},   {nullptr, nullptr},
};

} // namespace

int openOsLibrary(lua_State* L) {
    luaL_register(L, "os", osFunctions);
    return 1;
}

} // namespace lua::detail
