/*
 * Declares a registration form with three popups that are shown and hidden independently of the
 * outlet widgets. Each popup has a toggle that flips its current state, while the two error popups
 * also have setters that force a state. A caller that knows the outcome of a check should use the
 * setters, as a toggle's result depends on what was showing before. The members fit
 * SUtils::loadScreen, which binds the outlets before it calls awakeFromNib.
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

// Registration step 2: email, password and gender, with the email and password error popups and
// the password tooltip.
class SRegisterView2 : public ui::View {
public:
    const char* className() const override { return "SRegisterView2"; }
    static std::shared_ptr<SRegisterView2> registerView2();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    void setEmailErrorText(const std::string& text);
    void setPasswordErrorText(const std::string& text);
    void setEmailErrorVisible(bool visible) { m_emailPopup->setHidden(!visible); }
    // The tooltip goes whichever way the error goes.
    void setPasswordErrorVisible(bool visible);
    void toggleEmailErrorPopup() { m_emailPopup->setHidden(!m_emailPopup->isHidden()); }
    // Flips the password popup alone and leaves the tooltip as it is, unlike
    // setPasswordErrorVisible.
    void togglePasswordErrorPopup() { m_passwordPopup->setHidden(!m_passwordPopup->isHidden()); }
    void toggleTooltipPopup() { m_tooltipPopup->setHidden(!m_tooltipPopup->isHidden()); }
    void handleTapGestureRecognizer(ui::Point point);
    bool textFieldShouldReturn(ui::TextField& field);

    SErrorPopup& emailPopup() { return *m_emailPopup; }
    SErrorPopup& passwordPopup() { return *m_passwordPopup; }
    SErrorPopup& tooltipPopup() { return *m_tooltipPopup; }

    std::shared_ptr<ui::TextField> emailTextField, passwordTextField;
    std::shared_ptr<ui::Button> backButton, closeButton, registerButton, gender_male_button, gender_female_button;
    std::shared_ptr<ui::Button> emailErrorButton, passwordErrorButton, passwordTooltipButton;
    std::shared_ptr<ui::Label> RegisterViewlabel, screenNumberlabel, genderLabel, maleGenderLabel, femaleGenderLabel;
    std::shared_ptr<ui::Button> emailRightPadding, passwordRightPadding;
    std::shared_ptr<ui::TextField> emailTextFieldLeft, emailTextFieldRight, passwordTextFieldLeft,
        passwordTextFieldRight;

private:
    // All three are null after construction, and the inline toggles and accessors dereference them
    // unchecked, so they must be set before those are called.
    std::shared_ptr<SErrorPopup> m_emailPopup, m_tooltipPopup, m_passwordPopup;
};

} // namespace nbx
