/*
 * Test double for the login flow's listener: every callback appends one line, a keyword and then
 * its arguments, to a single vector in call order, so a test can compare a whole sequence of
 * reports as text.
 */
#pragma once

#include "veltra/identity/BrellowViewEventListener.h"

#include <string>
#include <vector>

namespace nbx::test {

// Keeps every report of the login flow as a line of text.
class RecordingFlowListener : public BrellowViewEventListener {
public:
    void onViewEvent(int32_t code) override { reports.push_back("event " + std::to_string(code)); }
    void onSignIn(const std::string& email, const std::string& password) override {
        reports.push_back("signIn " + email + " " + password);
    }
    void onRegister(const std::string& email, const std::string& password, int32_t day, int32_t month, int32_t year,
                    const std::string& gender) override {
        // The date is written day first and without padding: 5, 6, 2000 gives "5.6.2000".
        reports.push_back("register " + email + " " + password + " " + std::to_string(day) + "." +
                          std::to_string(month) + "." + std::to_string(year) + " " + gender);
    }
    void onRequestNewPassword(const std::string& email) override { reports.push_back("newPassword " + email); }
    void onValidatePassword(const std::string& password) override { reports.push_back("validatePassword " + password); }
    void onValidateEmail(const std::string& email) override { reports.push_back("validateEmail " + email); }

    // Nothing here empties it, so reports pile up over the listener's whole life.
    std::vector<std::string> reports;
};

} // namespace nbx::test
