#pragma once

#include "lang/Log.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Keeps the log records made while it lives.
struct LogRecorder : lang::log::Listener {
    LogRecorder() { lang::log::addListener(this); }
    ~LogRecorder() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& r) override { records.push_back(r); }
    std::vector<lang::log::Record> records;
};

// A fresh script state with helpers to run code and read back errors.
class LuaFixture : public ::testing::Test {
protected:
    void run(const std::string& code, const lua::LuaTable* environment = nullptr) {
        state.doBuffer(code.data(), code.size(), "test", environment);
    }
    // Calls the global function name with no arguments through LuaState::call.
    void callGlobal(const char* name) {
        lua_getglobal(state.getState(), name);
        state.call(0, 0);
    }

    lua::LuaState state;
};
