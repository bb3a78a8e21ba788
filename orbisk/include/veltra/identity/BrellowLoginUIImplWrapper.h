#pragma once

#include "veltra/core/Timer.h"
#include "veltra/identity/BrellowViewEventListener.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/TextField.h"
#include "veltra/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nbx {

class SForgotPasswordView;
class SProgressView;
class SRegisterView1;
class SRegisterView2;
class SSignInView;

// The controller of the native account screens: builds each screen over a dimming layer on the
// screen's root view, checks the input locally, keeps what was entered across screens, shows the
// error states the owner reports, starts the delayed live checks and moves the screen out of the
// keyboard's way. Everything the player does goes to the listener. Main thread only.
class BrellowLoginUIImplWrapper {
public:
    BrellowLoginUIImplWrapper();
    ~BrellowLoginUIImplWrapper();
    BrellowLoginUIImplWrapper(const BrellowLoginUIImplWrapper&) = delete;
    BrellowLoginUIImplWrapper& operator=(const BrellowLoginUIImplWrapper&) = delete;

    // Not owned; null drops every report.
    void setBrellowViewEventListener(BrellowViewEventListener* listener) { m_listener = listener; }
    BrellowViewEventListener* brellowViewEventListener() const { return m_listener; }

    void showBrellowView(const std::shared_ptr<ui::View>& view);
    void hideView();
    void resignAllFirstResponders();

    void showSignInView();
    void showRegisterView1();
    void showRegisterView2();
    void showForgotPasswordView();
    void showProgressView();
    void hideProgressView();
    void showPasswordResetSuccessView();
    void showAccountNotVerifiedView();
    void showNetworkFailureView();
    void showRegisterAccountSuccessView();
    void showRegistrationFailureView();
    void showTutorialView(int32_t kind);

    void showEmailError(int32_t kind);
    void showPasswordError();
    void showPasswordErrorIconAndMessage(bool flag);
    void showInvalidDayError();

    // The actions the screens' controls are wired to.
    void signInAction();
    void continueAction();
    void registerAction();
    void requestNewPasswordAction();
    void genderMaleSelectedAction();
    void genderFemaleSelectedAction();
    void topLeftButtonAction();
    void topRightButtonAction();
    void bottomRightButtonAction();
    void showRegisterViewAction();
    void forgotPasswordAction();
    void checkEmailValidity(ui::TextField& field);
    void checkPasswordValidity(ui::TextField& field);
    void startAnimateSignInView(ui::TextField& field);
    void endAnimateSignInView(ui::TextField& field);

    // What the flow holds, for the owner and for tests.
    ui::View* currentView() const { return m_brellowView.get(); }
    ui::View& background() { return *m_background; }
    const std::shared_ptr<SSignInView>& signInView() const { return m_signInView; }
    const std::shared_ptr<SRegisterView1>& registerView1() const { return m_registerView1; }
    const std::shared_ptr<SRegisterView2>& registerView2() const { return m_registerView2; }
    const std::shared_ptr<SForgotPasswordView>& forgotPasswordView() const { return m_forgotPasswordView; }
    const std::shared_ptr<SProgressView>& progressView() const { return m_progressView; }
    const std::string& viewAddress() const { return m_viewAddress; }
    int64_t selectedDay() const { return m_selectedDay; }
    int64_t selectedMonth() const { return m_selectedMonth; }
    int64_t selectedYear() const { return m_selectedYear; }
    bool isGenderFemaleSelected() const { return m_isGenderFemaleSelected; }

private:
    void registerViewdob();
    void clearEmailTextFieldErrors();
    void clearPasswordTextFieldErrors();
    void invalidateEmailTimer() { m_emailTimer.stop(); }
    void invalidatePasswordTimer() { m_passwordTimer.stop(); }
    void isEmailValid();
    void isPasswordValid();
    void animateTextField(bool up);
    void report(int32_t code);
    void wire(ui::Button& button, void (BrellowLoginUIImplWrapper::*action)());
    // Also by a tap recogniser of the button's own, which comes before the screen's tap handler.
    void wireTapped(ui::Button& button, void (BrellowLoginUIImplWrapper::*action)());
    void wireLabel(ui::View& label, void (BrellowLoginUIImplWrapper::*action)());
    void wireField(ui::TextField& field, bool email);
    // The email or password field with its two side pieces on the current screen, if it has them.
    struct FieldFrame {
        ui::TextField* centre = nullptr;
        ui::TextField* left = nullptr;
        ui::TextField* right = nullptr;
    };
    FieldFrame emailFrame() const;
    FieldFrame passwordFrame() const;
    static void setFieldInError(const FieldFrame& frame, bool error);

    BrellowViewEventListener* m_listener = nullptr;
    std::shared_ptr<SSignInView> m_signInView;
    std::shared_ptr<SRegisterView1> m_registerView1;
    std::shared_ptr<SRegisterView2> m_registerView2;
    std::shared_ptr<SForgotPasswordView> m_forgotPasswordView;
    std::shared_ptr<SProgressView> m_progressView;
    std::string m_viewAddress;
    std::string m_viewPassword;
    std::string m_forgotPasswordViewAddress;
    bool m_signInPressed = false;
    bool m_forgotPasswordPressed = false;
    bool m_registerPressed = false;
    bool m_isEmailError = false;
    bool m_isPasswordError = false;
    bool m_isGenderFemaleSelected = false;
    int64_t m_selectedDay = 0;
    int64_t m_selectedMonth = 0;
    int64_t m_selectedYear = 0;
    Timer m_emailTimer;
    Timer m_passwordTimer;
    std::string m_errorText;
    std::shared_ptr<ui::View> m_brellowView;
    std::shared_ptr<ui::View> m_background;
    // The keyboard shift: where the screen is going, and the animation taking it there.
    std::shared_ptr<ui::Animation> m_shift;
    double m_shiftTarget = 0;
    // Guards the callbacks of screens that outlive the controller.
    std::shared_ptr<BrellowLoginUIImplWrapper*> m_alive;
};

} // namespace nbx
