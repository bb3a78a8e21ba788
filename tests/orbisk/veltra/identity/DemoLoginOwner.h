#pragma once

#include "veltra/identity/BrellowLoginUIImplWrapper.h"
#include "veltra/identity/SRegisterView2.h"

#include <string>

namespace nbx::test {

// An owner of the login flow as a game's glue might be: which screen follows which action. It makes
// no accounts; the answers a service would give are the script's (finishPending).
class DemoLoginOwner : public BrellowViewEventListener {
public:
    explicit DemoLoginOwner(BrellowLoginUIImplWrapper& flow) : m_flow(flow) { flow.setBrellowViewEventListener(this); }

    void onViewEvent(int32_t code) override {
        switch (code) {
        case SHOW_REGISTER_VIEW: m_flow.showRegisterView1(); break;
        case FORGOT_PASSWORD: m_flow.showForgotPasswordView(); break;
        case TOP_LEFT_BUTTON:
            if (dynamic_cast<SRegisterView2*>(m_flow.currentView()))
                m_flow.showRegisterView1();
            else
                m_flow.showSignInView();
            break;
        case TOP_RIGHT_BUTTON: m_flow.hideView(); break;
        default: m_flow.showSignInView(); break;
        }
    }
    void onSignIn(const std::string&, const std::string&) override {
        m_flow.showProgressView();
        m_pending = SIGN_IN;
    }
    void onRegister(const std::string& email, const std::string&, int32_t, int32_t, int32_t,
                    const std::string&) override {
        if (email.empty()) {
            m_flow.showRegisterView2();
            return;
        }
        m_flow.showProgressView();
        m_pending = REGISTER;
    }
    void onRequestNewPassword(const std::string&) override { m_flow.showPasswordResetSuccessView(); }
    void onValidatePassword(const std::string&) override {}
    void onValidateEmail(const std::string& email) override {
        if (email.find('@') == std::string::npos) m_flow.showEmailError(1);
    }

    // What the service would have answered to the pending submission.
    void finishPending() {
        m_flow.hideProgressView();
        if (m_pending == REGISTER) m_flow.showRegisterAccountSuccessView();
        if (m_pending == SIGN_IN) m_flow.showAccountNotVerifiedView();
        m_pending = NONE;
    }

private:
    enum Pending { NONE, SIGN_IN, REGISTER };
    BrellowLoginUIImplWrapper& m_flow;
    Pending m_pending = NONE;
};

} // namespace nbx::test
