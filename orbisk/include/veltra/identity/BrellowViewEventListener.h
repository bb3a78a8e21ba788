#pragma once

#include <cstdint>
#include <string>

namespace nbx {

// Hears every action of the player on the native account screens; the owner of the login flow
// implements it and answers through the flow's show and error operations.
class BrellowViewEventListener {
public:
    // Codes of onViewEvent.
    enum ViewEvent : int32_t {
        TOP_LEFT_BUTTON = 0,
        TOP_RIGHT_BUTTON = 1,
        BOTTOM_RIGHT_BUTTON = 2,
        SHOW_REGISTER_VIEW = 3,
        FORGOT_PASSWORD = 6
    };

    virtual ~BrellowViewEventListener() = default;

    virtual void onViewEvent(int32_t code) = 0;
    virtual void onSignIn(const std::string& email, const std::string& password) = 0;
    // Declared for owners that want one more report; the login flow never calls it.
    virtual void onCustomEvent(const std::string&) {}
    // Step 1 reports the date alone, with empty email, password and gender.
    virtual void onRegister(const std::string& email, const std::string& password, int32_t day, int32_t month,
                            int32_t year, const std::string& gender) = 0;
    virtual void onRequestNewPassword(const std::string& email) = 0;
    virtual void onValidatePassword(const std::string& password) = 0;
    virtual void onValidateEmail(const std::string& email) = 0;
};

} // namespace nbx
