/*
 * Declares a screen whose email error appears in a popup held apart from the public outlet
 * widgets. The popup's visibility has its own setter and toggle, separate from the setter of its
 * text. The members fit SUtils::loadScreen, which binds the outlets before it calls awakeFromNib.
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

// The request for a new password: one email field with its error popup.
class SForgotPasswordView : public ui::View {
public:
    const char* className() const override { return "SForgotPasswordView"; }
    static std::shared_ptr<SForgotPasswordView> forgotPasswordView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    void setEmailErrorText(const std::string& text);
    void setEmailErrorVisible(bool visible) { m_emailPopup->setHidden(!visible); }
    void toggleEmailErrorLabel() { m_emailPopup->setHidden(!m_emailPopup->isHidden()); }
    void emailErrorButtonTapped();
    void onTapForgotPassword(ui::Point point);
    bool textFieldShouldReturn(ui::TextField& field);

    SErrorPopup& emailPopup() { return *m_emailPopup; }

    std::shared_ptr<ui::Button> backButton, sendRequestButton, emailErrorButton, emailRightPadding;
    std::shared_ptr<ui::TextField> emailTextField, emailTextFieldLeft, emailTextFieldRight;
    std::shared_ptr<ui::Label> mainLabel, enterEmailAddressLabel;

private:
    // Null after construction. The inline methods above dereference it unchecked, so it must be
    // set before any of them runs.
    std::shared_ptr<SErrorPopup> m_emailPopup;
};

} // namespace nbx
