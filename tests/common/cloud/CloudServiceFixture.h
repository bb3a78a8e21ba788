#pragma once

// Before the server's headers, whose <fcntl.h> defines LOCK_READ.
#include "GameLuaFixture.h"

#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "gamelua/VeltraCloudManager.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "pf/KeychainAccessController.h"

#include <memory>
#include <string>

namespace cloud_test {

// The parts one after the other (appended, which optimised builds of g++ 12 do not take for overflows).
template <class... T> std::string join(const T&... parts) {
    std::string joined;
    (joined.append(parts), ...);
    return joined;
}

// A game of the test's own and a cloud configuration over an identity logged in to the fake backend's
// app "APP"; its scripts record what the event manager hears.
class CloudServiceTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        // Its lines are kept without a lock, and the cloud clients' workers log too: records serves.
        lang::log::removeListener(&log);
        gamelua_test::installKeySettings("test-secret-0123456789abcdefghij");
        // The device id is kept in the keychain, as the program keeps it.
        pf::KeychainAccessController::setBundleIdentifier("org.kestra.test");
        backend.addApp("APP", "client-secret");
        identity =
            std::make_shared<nbx::test::FakeIdentity>(backend.base(), backend.issueToken("access", "device"));
        gamelua::VeltraCloudManager::setCloudConfiguration(
            std::make_shared<gamelua::CloudConfiguration>(identity));
        make();
        run("heard = {}\n"
            "function gamelua.notifyEventManager(id, p) heard[#heard + 1] = id .. '(' .. p.type .. ',' .. "
            "p.textString .. ')' end\n");
    }
    void TearDown() override {
        // Answers still on their way go nowhere.
        nbx::test::frame(0);
        gamelua::VeltraCloudManager::setCloudConfiguration(nullptr);
        backend.release();
        GameLuaTest::TearDown();
        gamelua::KeySettings().install();
        pf::KeychainAccessController::setBundleIdentifier("");
    }

    // Whether a line of that level and tag starting with the text was logged.
    bool logged(int level, const std::string& tag, const std::string& start) {
        for (const auto& r : records.records())
            if (r.level == level && r.tag == tag && r.message.rfind(start, 0) == 0) return true;
        return false;
    }
    // What the scripts recorded in their list calls since the last look, joined by "|".
    std::string takeCalls() {
        run("result = table.concat(calls, '|') calls = {}");
        return state->getGlobals()->get<std::string>("result");
    }
    // The expression's value as the scripts' tostring gives it.
    std::string eval(const std::string& expression) {
        run(join("result = tostring(", expression, ")"));
        return state->getGlobals()->get<std::string>("result");
    }
    std::string heard() {
        run("result = table.concat(heard, '|')");
        return state->getGlobals()->get<std::string>("result");
    }

    nbx::test::LogRecorder records;
    nbx::test::FakeBackend backend;
    std::shared_ptr<nbx::test::FakeIdentity> identity;
};

} // namespace cloud_test
