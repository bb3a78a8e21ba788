/*
 * Drives the rating prompt through its script functions check, showAlert and passAnswer, then
 * looks at the registry, the recorded alerts, the opened links and the analytics events. The
 * registry key, app settings, alert presenter and link opener are process-wide, so SetUp installs
 * them for each test and TearDown resets them. An alert asked for by a script reaches the
 * presenter only when showPending() runs.
 */
#include "native/Apprater.h"

#include "kestra/io/TempRoots.h"
#include "lang/Analytics.h"
#include "lua/LuaState.h"
#include "lua/LuaTable.h"
#include "pf/AlertBox.h"
#include "pf/AppSettings.h"
#include "pf/Launcher.h"
#include "util/RegistryAccessor.h"

#include <gtest/gtest.h>

namespace {

class CountingAnalytics : public lang::analytics::Listener {
public:
    void onEvent(const lang::analytics::EventRecord&) override { ++events; }
    int events = 0;
};

// native.apprater over a fresh registry, with alerts recorded and left unanswered and store links
// recorded instead of opened.
class AppraterTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0x21));
        pf::AppSettings::configure("com.example.game", "1.0");
        pf::AlertBox::setPresenter([this](const pf::AlertBox::Shown& alert) {
            shown.push_back(alert);
            // This result leaves the alert on screen, whereas 0 picks the first button, "Remind me
            // later".
            return -2;
        });
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        lang::analytics::addListener(&analytics);
        state.getGlobals()->set("native", native);
        rater.registerFunctions(native);
    }
    void TearDown() override {
        // The alert still on screen is answered "later" so the next test starts without one.
        pf::AlertBox::setPresenter([](const pf::AlertBox::Shown&) { return 0; });
        pf::AlertBox::showPending();
        // The presenter and the opener set in SetUp capture this fixture, so neither may stay
        // installed after it is gone.
        pf::AlertBox::setPresenter(nullptr);
        lang::analytics::removeListener(&analytics);
        pf::Launcher::setOpener(nullptr);
        pf::AppSettings::configure("", "");
        util::RegistryAccessor::setKey({});
        TempRoots::TearDown();
    }

    void run(const std::string& script) { state.doBuffer(script.data(), script.size(), "game", nullptr); }
    // A key that was never written comes back as a Null value, which the tests use as proof that
    // nothing was stored.
    util::JSON stored(const char* key) {
        util::RegistryAccessor accessor;
        auto found = accessor.getRegistry()["kestra"]["Apprater"].find(key);
        return found ? *found : util::JSON();
    }
    // Overwrites the stored time, so a test can make more than a day pass without waiting.
    void storeTime(int64_t seconds) {
        util::RegistryAccessor accessor;
        accessor.getRegistry()["kestra"]["Apprater"]["storedTime"] = seconds;
    }

    lua::LuaState state;
    lua::LuaTable native{&state};
    // The id "4242" is what a test later looks for in the opened store link.
    Apprater rater{&state, this, {"4242"}};
    std::vector<pf::AlertBox::Shown> shown;
    std::vector<std::string> opened;
    CountingAnalytics analytics;
};

TEST_F(AppraterTest, CheckThenShowCountsTwoTriesForOnePrompt) {
    run("due = native.apprater.check()");
    EXPECT_FALSE(state.getGlobals()->get<bool>("due")) << "less than a day has passed";
    storeTime(1000);
    run("if native.apprater.check() then native.apprater.showAlert('won') end");
    // Each check and each showAlert adds one try: the early check makes 1, the second check 2 and
    // showAlert 3. The 3 therefore also shows that the second check returned true.
    EXPECT_EQ(stored("tryCount").getInt(), 3);
    pf::AlertBox::showPending();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "If you like Fenwhistle Tides, please rate it. Thanks!");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Remind me later", "No, thanks", "Rate now"}));
    // The first alert is still unanswered, so this call counts a fourth try but queues no second
    // alert. The next showPending() then presents just the one, and one analytics event covers the
    // whole exchange.
    run("native.apprater.showAlert('again')");
    EXPECT_EQ(stored("tryCount").getInt(), 4);
    int answered = 0;
    pf::AlertBox::setPresenter([&](const pf::AlertBox::Shown&) { return ++answered, 0; });
    pf::AlertBox::showPending();
    EXPECT_EQ(answered, 1) << "nothing more while the alert is on screen";
    EXPECT_EQ(analytics.events, 1);
}

TEST_F(AppraterTest, PassedAnswersAreCaseSensitive) {
    // Neither spelling matches exactly, so no answer is stored and no link is opened.
    run("native.apprater.passAnswer('yes') native.apprater.passAnswer('Later')");
    EXPECT_EQ(stored("userHasRated").getType(), util::JSON::Null);
    EXPECT_EQ(stored("userPromptedLater").getType(), util::JSON::Null);
    EXPECT_TRUE(opened.empty());
    // Passing the answer straight in stores it and opens the link without showing an alert or
    // sending an event.
    run("native.apprater.passAnswer('YES')");
    EXPECT_TRUE(stored("userHasRated").getBool());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("4242"), std::string::npos);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(analytics.events, 0);
    // A later 'NO' is still recorded after the 'YES'.
    run("native.apprater.passAnswer('NO')");
    EXPECT_TRUE(stored("userHasDeclined").getBool());
}

TEST_F(AppraterTest, NonStringArgumentsAreScriptErrors) {
    // Covers a table, nil, a missing argument and a boolean. The error has to come before the try
    // is counted, so tryCount must still be absent afterwards.
    for (const char* script : {"native.apprater.passAnswer({})", "native.apprater.showAlert(nil)",
                               "native.apprater.passAnswer()", "native.apprater.showAlert(true)"}) {
        EXPECT_ANY_THROW(run(script)) << script;
    }
    EXPECT_EQ(stored("tryCount").getType(), util::JSON::Null) << "nothing was done";
}

} // namespace
