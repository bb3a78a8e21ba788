/*
 * Declares a sign-in form that pairs each of its two text fields with an error popup and an error
 * button. The popups are private and reached through setters, toggles and reference accessors,
 * while the widgets are public so that outlets() can expose them for binding. SUtils::loadScreen
 * suits this shape: it binds the outlets, then calls awakeFromNib.
 */
#pragma once

#include "veltra/identity/SErrorPopup.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"
#include "veltra/ui/TextField.h"

#include <memory>
#include <string>
#include <vector>

namespace nbx {

// The sign-in screen: email and password with their error popups.
class SSignInView : public ui::View {
public:
    const char* className() const override { return "SSignInView"; }
    static std::shared_ptr<SSignInView> signInView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    // The popup's text, then its place below the error button.
    void setEmailErrorText(const std::string& text);
    void setPasswordErrorText(const std::string& text);
    // The flag is inverted for the view: true calls setHidden(false). Only this popup changes, so
    // the password error keeps its state.
    void setEmailErrorVisible(bool visible) { m_emailPopup->setHidden(!visible); }
    void setPasswordErrorVisible(bool visible) { m_passwordPopup->setHidden(!visible); }
    // Two calls in a row restore the first state.
    void toggleEmailErrorPopup() { m_emailPopup->setHidden(!m_emailPopup->isHidden()); }
    void togglePasswordErrorPopup() { m_passwordPopup->setHidden(!m_passwordPopup->isHidden()); }
    // A tap anywhere on the screen, at a point of its coordinates.
    void onTap(ui::Point point);
    bool textFieldShouldReturn(ui::TextField& field);

    SErrorPopup& emailPopup() { return *m_emailPopup; }
    SErrorPopup& passwordPopup() { return *m_passwordPopup; }

    std::shared_ptr<ui::TextField> emailTextField, passwordTextField;
    std::shared_ptr<ui::Button> closeButton, questionButton, signInButton;
    std::shared_ptr<ui::Label> dontHaveAccountLabel, registerLabel, forgotPasswordLabel;
    std::shared_ptr<ui::TextField> emailTextFieldleftbox, emailTextFieldrightbox, passwordTextFieldleftbox,
        passwordTextFieldrightbox;
    std::shared_ptr<ui::Button> emailErrorButton, passwordErrorButton;
    std::shared_ptr<ui::Button> emailRightPadding, passwordRightPadding;

private:
    // Null after construction and dereferenced unchecked by the inline methods, so both must be
    // set before those run.
    std::shared_ptr<SErrorPopup> m_emailPopup, m_passwordPopup;
};

} // namespace nbx
