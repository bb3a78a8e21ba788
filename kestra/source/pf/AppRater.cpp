/*
 * Decides when to ask the user for a rating, shows the prompt and acts on the answer. A check
 * counts one try, then weighs the stored tries, days and earlier answers against the configured
 * limits. The prompt goes through an alert box, whose listener turns the pressed button into an
 * answer; that answer is recorded and, for a yes, opens the store. Counters and answers persist in
 * the registry, while the configuration, callbacks and showing flag live in one shared state.
 */
#include "pf/AppRater.h"

#include "lang/Analytics.h"
#include "lang/Log.h"
#include "pf/AlertBox.h"
#include "pf/AppSettings.h"
#include "pf/DeviceInfo.h"
#include "util/RegistryAccessor.h"

#include <chrono>
#include <limits>

namespace apprater {
namespace {

constexpr double SECONDS_PER_DAY = 86400.0;

class AppraterAlertBoxListener : public pf::AlertBoxListener {
public:
    void onButtonPressed(pf::AlertBox* box, int result) override;
};

class AppraterLaunchStoreListener : public pf::StoreListener {
public:
    void onStoreFailed() override;
    void onStorePresented() override;
    void onStoreClosed() override {}
};

struct State {
    Config config;
    std::string reason;
    pf::AlertBox alertBox;
    bool showing = false;
    std::function<void()> storeLauncher;
    AnswerCallback answerCallback;
    StoreResultCallback storeResultCallback;
    // Counted: the alert keeps a reference while it is on screen.
    lang::Ptr<AppraterAlertBoxListener> alertListener = new AppraterAlertBoxListener;
    AppraterLaunchStoreListener storeListener;
    std::function<int64_t()> clock;
};

State& state() {
    static State* shared = new State;
    return *shared;
}

// Seconds since the epoch, or whatever the clock given to setClock returns.
int64_t now() {
    if (state().clock) return state().clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The registry's "kestra" / "Apprater" object, made when missing or of another type.
util::JSON& rater(util::RegistryAccessor& accessor) {
    util::JSON* node = &accessor.getRegistry();
    for (const char* key : {"kestra", "Apprater"}) {
        // Replacing a node of another type discards its value, and this applies to the registry's
        // root too.
        if (node->getType() != util::JSON::Object) *node = util::JSON(util::JSON::Object);
        node = &(*node)[key];
        if (node->getType() != util::JSON::Object) *node = util::JSON(util::JSON::Object);
    }
    return *node;
}

bool readBool(const char* key, bool fallback) {
    util::RegistryAccessor accessor;
    auto found = rater(accessor).findBool(key);
    return found ? *found : fallback;
}

int64_t readInteger(const char* key, int64_t fallback) {
    util::RegistryAccessor accessor;
    auto found = rater(accessor).find(key);
    return found && (*found).getType() == util::JSON::Number ? (*found).getInt() : fallback;
}

// A value outside the 32-bit range gives the fallback instead of being cut: 4294967297 would
// otherwise turn into 1.
int32_t readInt32(const char* key, int32_t fallback) {
    const int64_t value = readInteger(key, fallback);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return fallback;
    return static_cast<int32_t>(value);
}

std::string readString(const char* key) {
    util::RegistryAccessor accessor;
    auto found = rater(accessor).findString(key);
    return found ? *found : std::string();
}

void write(const char* key, util::JSON value) {
    util::RegistryAccessor accessor;
    rater(accessor)[key] = std::move(value);
}

void reportStore(StoreResult result) {
    if (state().storeResultCallback) state().storeResultCallback(result);
}

// Tries the variants in order until one launches. A variant that throws is logged and counts as
// not launched, so the next still gets its turn.
void launchStore() {
    const Config config = state().config;
    int launched = 0;
    for (int variant : storeVariants(config.storeUrlOnly, pf::DeviceInfo().getOSVersion())) {
        if (!pf::AppStoreLauncher::isStoreVariantSupported(variant)) continue;
        try {
            if (pf::AppStoreLauncher::launch(config.appId, variant, true, &state().storeListener)) {
                launched = variant;
                break;
            }
        } catch (const std::exception& e) {
            KESTRA_LOG("", lang::log::WARNING, "Store variant %d failed: %s", variant, e.what());
        }
    }
    // Only the product sheet is reported as opened here. After a launch by URL, the result comes
    // through the store listener, if it is called.
    if (launched == pf::AppStoreLauncher::STORE_PRODUCT_SHEET)
        reportStore(STORE_OPENED);
    else if (launched == 0)
        reportStore(STORE_FAILED);
}

void applyAnswerState(Answer answer) {
    switch (answer) {
    case NO:
        write("userHasDeclined", true);
        break;
    case LATER:
        write("userPromptedLater", true);
        // The tries start again from zero, now measured against the limits for a prompt after
        // "later".
        write("tryCount", 0);
        break;
    case YES:
        // Recorded before the store is launched, so it stays set even if no variant opens.
        write("userHasRated", true);
        if (state().storeLauncher) state().storeLauncher();
        break;
    }
}

void onAlertAnswer(Answer answer) {
    // The days until the next prompt count from the answer, not from when the alert appeared.
    write("storedTime", now());
    const int32_t promptCount = readInt32("promptCount", 0) + 1;
    write("promptCount", promptCount);
    // Indexed by the answer's numeric value, so the order must follow the Answer enum.
    static const char* const names[] = {"YES", "NO", "LATER"};
    lang::analytics::logEvent("AppRater", {{"times_seen", std::to_string(promptCount)},
                                           {"app_rating_launched", answer == YES ? "1" : "0"},
                                           {"answer", names[answer]},
                                           {"shown_because", state().reason}});
    applyAnswerState(answer);
    // The flag is cleared only after the callback, so a check made inside it finds no prompt due.
    if (state().answerCallback) state().answerCallback(answer);
    state().showing = false;
}

void AppraterAlertBoxListener::onButtonPressed(pf::AlertBox*, int result) {
    // showAlert lists later, decline and rate as buttons 0, 1 and 2, and resultOf adds
    // RESULT_CUSTOM to the index. Both numbers depend on that constant and that order; any other
    // result counts as LATER.
    onAlertAnswer(result == 10 ? YES : result == 9 ? NO : LATER);
}

void AppraterLaunchStoreListener::onStoreFailed() {
    reportStore(STORE_FAILED);
}

void AppraterLaunchStoreListener::onStorePresented() {
    reportStore(STORE_OPENED);
}

} // namespace

void countTry(int64_t time) {
    const int32_t tries = readInt32("tryCount", 0);
    const int64_t stored = readInteger("storedTime", 0);
    // Starts the day count on the first try, and restarts it when the clock has gone back: a
    // stored 2000 with a time of 1500 becomes 1500, which keeps the elapsed days from being
    // negative.
    if (stored == 0 || stored > time) write("storedTime", time);
    // Stays at the maximum, since adding one would overflow.
    write("tryCount", tries == std::numeric_limits<int32_t>::max() ? tries : tries + 1);
}

// "2.10.3" gives "2.10", while "2.10", "2" and "2." come back unchanged.
std::string majorMinor(const std::string& v) {
    const size_t first = v.find('.');
    if (first == std::string::npos || first + 1 == v.size()) return v;
    const size_t second = v.find('.', first + 1);
    return second == std::string::npos ? v : v.substr(0, second);
}

bool isPromptDue(const Config& config, int64_t time) {
    if (state().showing) return false;
    bool declined = readBool("userHasDeclined", false);
    bool rated = readBool("userHasRated", false);
    bool later = readBool("userPromptedLater", false);
    int32_t tries = readInt32("tryCount", 0);
    // Fractions count: 129600 seconds are 1.5 days. Without a stored time the result is 0.
    double days = static_cast<double>(time - readInteger("storedTime", time)) / SECONDS_PER_DAY;
    if (pf::AppSettings::hasVersionString()) {
        const std::string stored = readString("versionString");
        const std::string current = pf::AppSettings::getVersionString();
        if (stored != current) write("versionString", current);
        const std::string storedPart = majorMinor(stored);
        // Going from "2.1.0" to "2.1.5" keeps the earlier answers; going to "2.2.0" forgets them,
        // even a refusal. An empty stored version, as on the first run, is not a change.
        if (!storedPart.empty() && storedPart != majorMinor(current)) {
            write("userHasDeclined", false);
            write("userHasRated", false);
            write("userPromptedLater", false);
            write("tryCount", 0);
            write("storedTime", time);
            // The locals follow the registry, so the decision below already uses the fresh state.
            // The try that check has just counted is dropped as well.
            declined = rated = later = false;
            tries = 0;
            days = 0;
        }
    }
    if (declined) return false;
    // After "later" its own pair of limits applies, and both tries and days must be reached.
    if (later)
        return !rated && tries >= config.triesUntilPromptAfterLater &&
               days >= config.daysUntilPromptAfterLater;
    return !rated && tries >= config.triesUntilPrompt && days >= config.daysUntilPrompt;
}

std::vector<int> storeVariants(bool storeUrlOnly, const std::string& systemVersion) {
    // With storeUrlOnly false, "7.1" gives the product sheet with the URL as second choice; "8.0"
    // gives the URL alone.
    if (!storeUrlOnly && pf::compareVersions(systemVersion, "8.0") < 0)
        return {pf::AppStoreLauncher::STORE_PRODUCT_SHEET, pf::AppStoreLauncher::APP_STORE_URL};
    return {pf::AppStoreLauncher::APP_STORE_URL};
}

void configure(const Config& config) {
    state().config = config;
}

bool check(Config& config) {
    configure(config);
    const int64_t time = now();
    // Counted before the decision, so with triesUntilPrompt at 3 the third check can already
    // prompt, if enough days have passed.
    countTry(time);
    return isPromptDue(config, time);
}

void showAlert(const std::string& message, const std::string& rateTitle, const std::string& declineTitle,
               const std::string& laterTitle, AnswerCallback answerCallback, const std::string& reason,
               StoreResultCallback storeResultCallback) {
    // The state is filled before the alert is queued, because the answer arrives later, from
    // AlertBox::showPending, and is handled from these fields.
    State& s = state();
    s.storeLauncher = launchStore;
    s.answerCallback = std::move(answerCallback);
    s.storeResultCallback = std::move(storeResultCallback);
    s.showing = true;
    s.reason = reason;
    s.alertBox.setButtons({laterTitle, declineTitle, rateTitle});
    s.alertBox.show("", message, pf::AlertBox::CUSTOM, s.alertListener.ptr());
}

// Applies an answer obtained without the alert: it updates the registry and may open the store,
// but leaves promptCount, the analytics event, the answer callback and the showing flag alone.
void passAnswer(Answer answer, StoreResultCallback storeResultCallback) {
    state().storeResultCallback = std::move(storeResultCallback);
    state().storeLauncher = launchStore;
    write("storedTime", now());
    applyAnswerState(answer);
}

// An empty function brings back the system clock.
void setClock(std::function<int64_t()> clock) {
    state().clock = std::move(clock);
}

bool isShowing() {
    return state().showing;
}

} // namespace apprater
