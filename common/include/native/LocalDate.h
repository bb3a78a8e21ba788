#pragma once

#include "lua/LuaObject.h"

namespace lua {
class LuaState;
}

// The scripts' NativeLocalDate: the device's current Unix time.
class LocalDate : public lua::LuaObject {
public:
    explicit LocalDate(lua::LuaState* state);

private:
    // Pushed as an exact double, so present-day seconds are not rounded.
    int getUnixTime(lua::LuaState* state);
};
