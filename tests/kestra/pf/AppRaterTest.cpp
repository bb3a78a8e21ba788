/*
 * Checks when the rating prompt is due and what an answer to it changes. check counts a try,
 * compares tries and elapsed time with the config, and keeps its state in the registry under
 * "kestra" and "Apprater". An answer arrives through the alert or directly through passAnswer,
 * updates that state and may open a store link. The fixture replaces clock, presenter, link opener
 * and analytics, so the tests drive time and answers themselves and read the results back from the
 * registry and the recorded lists.
 */
#include "PfTestSupport.h"

#include "lang/Analytics.h"
#include "pf/AlertBox.h"
#include "pf/AppRater.h"
#include "pf/AppSettings.h"
#include "pf/Launcher.h"
#include "pf/Store.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

// In seconds, the unit of the test clock and of storedTime.
constexpr int64_t DAY = 86400;
constexpr int64_t START = 1700000000;

class RecordingAnalytics : public lang::analytics::Listener {
public:
    void onEvent(const lang::analytics::EventRecord& event) override { events.push_back(event); }
    std::vector<lang::analytics::EventRecord> events;
};

// A fresh registry, a clock the test moves, version 6.6.0, alerts answered from a queue and store
// links recorded instead of opened.
class AppRaterTest : public test::PfRoots {
protected:
    void SetUp() override {
        // The base class goes first here and last in TearDown, so its roots are in place for as
        // long as the hooks below are.
        PfRoots::SetUp();
        apprater::setClock([this] { return clock; });
        AppSettings::configure("com.example.game", "6.6.0");
        AlertBox::setPresenter([this](const AlertBox::Shown& alert) {
            shown.push_back(alert);
            // Without a prepared press the prompt stays on screen, which is how a test can look at
            // the state while it is showing.
            if (presses.empty()) return -2;
            const int index = presses.front();
            presses.erase(presses.begin());
            return index;
        });
        Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Without a backend the product sheet is not supported, so a YES ends in a link that the
        // opener above records.
        Store::setBackend(nullptr);
        lang::analytics::addListener(&analytics);
    }
    void TearDown() override {
        // Answer anything still on screen so the next test starts with no alert.
        presses = {0, 0, 0};
        // This has to run while the presenter, the clock and the registry are still in place,
        // because answering an alert uses them.
        AlertBox::showPending();
        lang::analytics::removeListener(&analytics);
        Launcher::setOpener(nullptr);
        AlertBox::setPresenter(nullptr);
        apprater::setClock(nullptr);
        AppSettings::configure("", "");
        PfRoots::TearDown();
    }

    // Returns a copy, or an empty JSON when the key was never written, so a test can also check
    // that a value is absent.
    util::JSON stored(const char* key) {
        util::RegistryAccessor accessor;
        auto found = accessor.getRegistry()["kestra"]["Apprater"].find(key);
        return found ? *found : util::JSON();
    }
    // Writes past the rater's own code, so tests can plant old versions, future times and values
    // of the wrong type.
    void store(const char* key, util::JSON value) {
        util::RegistryAccessor accessor;
        accessor.getRegistry()["kestra"]["Apprater"][key] = std::move(value);
    }
    // Shows the prompt and answers it with the button at index (0 later, 1 decline, 2 rate).
    void answerAlert(int index, const std::string& reason = "level_won") {
        // The labels go in as rate, decline, later but appear as later, decline, rate; that is why
        // index 2 means rate.
        apprater::showAlert("Rate it?", "Rate now", "No, thanks", "Remind me later", nullptr, reason,
                            nullptr);
        presses = {index};
        AlertBox::showPending();
    }

    int64_t clock = START;
    apprater::Config config;
    std::vector<AlertBox::Shown> shown;
    std::vector<int> presses;
    std::vector<std::string> opened;
    RecordingAnalytics analytics;
};

TEST_F(AppRaterTest, DueAtExactlyTheTriesAndDays) {
    config.triesUntilPrompt = 3;
    config.daysUntilPrompt = 2.0;
    // A check counts as a try even when it returns false. The four calls here make tries 1 to 4:
    // the second fails on tries (2 of 3), the third only on time, and the fourth passes with
    // exactly two days gone.
    EXPECT_FALSE(apprater::check(config));
    EXPECT_EQ(stored("storedTime").getInt(), START);
    EXPECT_EQ(stored("versionString").getString(), "6.6.0");
    clock = START + 2 * DAY;
    EXPECT_FALSE(apprater::check(config)) << "two tries";
    clock = START + 2 * DAY - 1;
    EXPECT_FALSE(apprater::check(config)) << "a second short of two days";
    clock = START + 2 * DAY;
    EXPECT_TRUE(apprater::check(config));
    EXPECT_EQ(stored("tryCount").getInt(), 4);
}

TEST_F(AppRaterTest, MinorVersionChangesClearAndPatchesKeep) {
    store("userHasDeclined", true);
    store("versionString", "6.6.0");
    AppSettings::configure("com.example.game", "6.6.1");
    config.triesUntilPrompt = 0;
    config.daysUntilPrompt = 0;
    // Both thresholds are zero, so only the kept refusal can make this false. The stored version
    // still moves on to 6.6.1.
    EXPECT_FALSE(apprater::check(config));
    EXPECT_EQ(stored("versionString").getString(), "6.6.1");
    EXPECT_TRUE(stored("userHasDeclined").getBool());

    store("versionString", "6.6");
    AppSettings::configure("com.example.game", "6.7");
    // Moves the clock so that a rewritten storedTime can be told from the earlier one.
    clock += 5;
    EXPECT_TRUE(apprater::check(config));
    EXPECT_FALSE(stored("userHasDeclined").getBool());
    // The check that clears the state does not count itself, so the new version starts at 0 tries.
    EXPECT_EQ(stored("tryCount").getInt(), 0);
    EXPECT_EQ(stored("storedTime").getInt(), clock);
    EXPECT_EQ(apprater::majorMinor("6"), "6");
    // The trailing dot is kept, so "6." and "6" do not compare as the same version.
    EXPECT_EQ(apprater::majorMinor("6."), "6.");
    EXPECT_EQ(apprater::majorMinor("6.6"), "6.6");
}

TEST_F(AppRaterTest, FutureStoredTimesAndWrongTypesStartAgain) {
    store("storedTime", START + 10 * DAY);
    store("tryCount", "many");
    store("userHasRated", 1);
    config.triesUntilPrompt = 1;
    config.daysUntilPrompt = 0;
    // The text "many" counts as 0 tries and becomes 1, which meets the threshold. The number 1 in
    // userHasRated is not a boolean and so does not count as rated, and the time ten days ahead is
    // replaced by the current one.
    EXPECT_TRUE(apprater::check(config));
    EXPECT_EQ(stored("storedTime").getInt(), START);
    EXPECT_EQ(stored("tryCount").getInt(), 1);
    // A registry whose "kestra" is not an object is rebuilt.
    {
        util::RegistryAccessor accessor;
        accessor.getRegistry()["kestra"] = "broken";
    }
    EXPECT_TRUE(apprater::check(config));
}

TEST_F(AppRaterTest, AnswersThroughTheAlert) {
    config.appId = "555";
    config.triesUntilPrompt = 0;
    config.daysUntilPrompt = 0;
    // showAlert takes no config, so this check is also what hands over the app id that the store
    // link needs later.
    ASSERT_TRUE(apprater::check(config));
    apprater::showAlert("Rate it?", "Rate now", "No, thanks", "Remind me later", nullptr, "level_won",
                        nullptr);
    AlertBox::showPending();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Remind me later", "No, thanks", "Rate now"}));
    EXPECT_EQ(shown[0].title, "");
    EXPECT_FALSE(apprater::check(config)) << "not due while showing";
    // The check made while the prompt was showing returned false but was still counted.
    EXPECT_EQ(stored("tryCount").getInt(), 2);

    clock += 100;
    presses = {2};
    AlertBox::showPending();
    EXPECT_FALSE(apprater::isShowing());
    EXPECT_TRUE(stored("userHasRated").getBool());
    // The time stored is that of the answer, 100 seconds after the prompt appeared.
    EXPECT_EQ(stored("storedTime").getInt(), clock);
    ASSERT_EQ(analytics.events.size(), 1u);
    EXPECT_EQ(analytics.events[0].name, "AppRater");
    EXPECT_EQ(analytics.events[0].params,
              (std::map<std::string, std::string>{{"times_seen", "1"},
                                                  {"app_rating_launched", "1"},
                                                  {"answer", "YES"},
                                                  {"shown_because", "level_won"}}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("555"), std::string::npos);

    // showAlert shows the prompt even though the user has already rated; only check looks at
    // earlier answers.
    answerAlert(1, "other");
    EXPECT_EQ(analytics.events.at(1).params.at("answer"), "NO");
    EXPECT_EQ(analytics.events.at(1).params.at("app_rating_launched"), "0");
    EXPECT_EQ(analytics.events.at(1).params.at("times_seen"), "2");
    EXPECT_TRUE(stored("userHasDeclined").getBool());
    EXPECT_FALSE(apprater::check(config));
}

TEST_F(AppRaterTest, LaterRestartsTheCountAndUsesTheSecondThresholds) {
    config.triesUntilPrompt = 0;
    config.daysUntilPrompt = 0;
    config.triesUntilPromptAfterLater = 2;
    config.daysUntilPromptAfterLater = 1;
    std::vector<apprater::Answer> answers;
    apprater::showAlert(
        "m", "r", "d", "l", [&](apprater::Answer a) { answers.push_back(a); }, "x", nullptr);
    presses = {0};
    AlertBox::showPending();
    EXPECT_EQ(answers, std::vector<apprater::Answer>{apprater::LATER});
    EXPECT_EQ(stored("tryCount").getInt(), 0);
    EXPECT_EQ(analytics.events.at(0).params.at("answer"), "LATER");
    clock += DAY;
    // First try after LATER: a full day has passed but 1 of 2 tries is made. The first pair of
    // thresholds, both zero, would already have made this true.
    EXPECT_FALSE(apprater::check(config));
    EXPECT_TRUE(apprater::check(config));
}

TEST_F(AppRaterTest, PassedAnswersSkipTheAlertAndAnalytics) {
    config.appId = "777";
    // passAnswer takes no config either, so the app id has to arrive through this check.
    apprater::check(config);
    std::vector<apprater::StoreResult> results;
    apprater::passAnswer(apprater::YES, [&](apprater::StoreResult r) { results.push_back(r); });
    EXPECT_TRUE(stored("userHasRated").getBool());
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(results.empty()) << "a store link reports nothing";
    EXPECT_TRUE(analytics.events.empty());
    EXPECT_TRUE(shown.empty());
    // No prompt was shown, so none may be counted: the key is absent and stored returns an empty
    // JSON.
    EXPECT_FALSE(stored("promptCount").getType() == util::JSON::Number);
}

TEST_F(AppRaterTest, StoreVariantsFallBack) {
    using V = std::vector<int>;
    // Version 7.1 lists the product sheet ahead of the link. A true flag or version 8.0 leaves
    // only the link.
    EXPECT_EQ(apprater::storeVariants(false, "7.1"),
              (V{AppStoreLauncher::STORE_PRODUCT_SHEET, AppStoreLauncher::APP_STORE_URL}));
    EXPECT_EQ(apprater::storeVariants(true, "7.1"), V{AppStoreLauncher::APP_STORE_URL});
    EXPECT_EQ(apprater::storeVariants(false, "8.0"), V{AppStoreLauncher::APP_STORE_URL});
}

} // namespace
} // namespace pf
