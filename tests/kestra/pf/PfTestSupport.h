#pragma once

#include "kestra/io/TempRoots.h"
#include "lang/Log.h"
#include "pf/KeychainAccessController.h"
#include "util/RegistryAccessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pf::test {

// The messages logged while it lives.
class LogCapture : public lang::log::Listener {
public:
    LogCapture() { lang::log::addListener(this); }
    ~LogCapture() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        records.push_back({record.level, record.message});
    }

    bool has(int level, const std::string& text) const {
        for (const auto& [l, message] : records)
            if (l == level && message.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::pair<int, std::string>> records;
};

inline std::vector<uint8_t> testKey(uint8_t first = 0x40) {
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(first + i);
    return key;
}

// Fresh roots with the registry's and the keychain's keys set, for the bundle com.example.game.
class PfRoots : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        util::RegistryAccessor::setKey(testKey(0x10));
        KeychainAccessController::setKey(testKey());
        KeychainAccessController::setBundleIdentifier("com.example.game");
    }
    void TearDown() override {
        KeychainAccessController::setKey({});
        util::RegistryAccessor::setKey({});
        TempRoots::TearDown();
    }

    static constexpr const char* SERVICE = "com.example.GenericKeychainSuite";
    std::string keychainFile() const { return appData + SERVICE + ".keychain"; }
};

// Runs body in a forked process that sees only what this process had, and expects it to pass:
// for state that lasts a whole run, such as the keychain's buffer.
#define PF_IN_CHILD_PROCESS(body)                                                                            \
    EXPECT_EXIT(                                                                                             \
        {                                                                                                    \
            body;                                                                                            \
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);                                               \
        },                                                                                                   \
        ::testing::ExitedWithCode(0), "")

} // namespace pf::test
