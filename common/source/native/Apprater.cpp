/*
 * Lets Lua scripts run the rate-this-app prompt through an object stored as "apprater" in the
 * table they are given. Each call builds its configuration from the settings and passes it to the
 * apprater library, which decides whether a prompt is due and handles the answer.
 */
#include "native/Apprater.h"

#include "lua/LuaTable.h"

Apprater::Apprater(lua::LuaState* state, void* owner, Settings settings)
    : lua::LuaObject(state), owner(owner), settings(std::move(settings)) {}

void Apprater::registerFunctions(const lua::LuaTable& table) {
    setMethod("check", this, &Apprater::check);
    setMethod("showAlert", this, &Apprater::showAlert);
    setMethod("passAnswer", this, &Apprater::passAnswer);
    table.set("apprater", *this);
}

// The one source of the thresholds, so that check(), showAlert() and passAnswer() work with the
// same values.
apprater::Config Apprater::configureApprater() const {
    apprater::Config config;
    config.appId = settings.appId;
    config.daysUntilPrompt = 1.0;
    config.daysUntilPromptAfterLater = 2.0;
    config.triesUntilPrompt = 0;
    config.triesUntilPromptAfterLater = 1;
    return config;
}

bool Apprater::check() {
    apprater::Config config = configureApprater();
    return apprater::check(config);
}

void Apprater::showAlert(std::string reason) {
    apprater::Config config = configureApprater();
    // Checked here as well, so a script that calls showAlert() directly gets no alert before it is
    // due.
    if (!apprater::check(config)) return;
    apprater::showAlert(settings.message, settings.rateTitle, settings.declineTitle, settings.laterTitle,
                        nullptr, reason, nullptr);
}

void Apprater::passAnswer(std::string answer) {
    // The store page needs the game's app id even when no check ran before.
    apprater::configure(configureApprater());
    // The match is exact and in capitals; any other text, such as "yes", passes no answer on.
    if (answer == "YES")
        apprater::passAnswer(apprater::YES, nullptr);
    else if (answer == "NO")
        apprater::passAnswer(apprater::NO, nullptr);
    else if (answer == "LATER")
        apprater::passAnswer(apprater::LATER, nullptr);
}
