#pragma once

#include "lua/LuaObject.h"
#include "pf/AppRater.h"

#include <string>

namespace lua {
class LuaState;
class LuaTable;
} // namespace lua

// The scripts' rate prompt (native.apprater): check, showAlert and passAnswer over the engine's prompt.
class Apprater : public lua::LuaObject {
public:
    struct Settings {
        std::string appId;
        std::string message = "If you like Fenwhistle Tides, please rate it. Thanks!";
        std::string rateTitle = "Rate now";
        std::string declineTitle = "No, thanks";
        std::string laterTitle = "Remind me later";
    };

    Apprater(lua::LuaState* state, void* owner, Settings settings);

    // Publishes the object's table in table under "apprater".
    void registerFunctions(const lua::LuaTable& table);

    // The game's thresholds over the prompt's defaults.
    apprater::Config configureApprater() const;
    // The game application that made it.
    void* getOwner() const { return owner; }

private:
    bool check();
    void showAlert(std::string reason);
    void passAnswer(std::string answer);

    void* owner;
    Settings settings;
};
