/*
 * Runs the screen for requesting a new password. Once the outlets are bound, awakeFromNib fills in
 * texts and fonts, hooks up taps, the return key and the error button, and creates the hidden
 * popup. Afterwards setEmailErrorText fills that popup, and touches on the error button lead to
 * toggleEmailErrorLabel.
 */
#include "veltra/identity/SForgotPasswordView.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SUtils.h"

#include "lang/Log.h"

namespace nbx {

std::shared_ptr<SForgotPasswordView> SForgotPasswordView::forgotPasswordView() {
    return SUtils::loadScreen<SForgotPasswordView>();
}

std::vector<ui::Outlet> SForgotPasswordView::outlets() {
    // The strings are matched with names in the layout, which the compiler cannot check, so
    // renaming one means changing both sides.
    return {ui::outlet("backButton", backButton),
            ui::outlet("sendRequestButton", sendRequestButton),
            ui::outlet("emailErrorButton", emailErrorButton),
            ui::outlet("emailRightPadding", emailRightPadding),
            ui::outlet("emailTextField", emailTextField),
            ui::outlet("emailTextFieldLeft", emailTextFieldLeft),
            ui::outlet("emailTextFieldRight", emailTextFieldRight),
            ui::outlet("mainLabel", mainLabel),
            ui::outlet("enterEmailAddressLabel", enterEmailAddressLabel)};
}

void SForgotPasswordView::awakeFromNib() {
    mainLabel->setText(localizedString("veltra_id_request_new_password", "REQUEST NEW PASSWORD"));
    enterEmailAddressLabel->setText(localizedString("veltra_id_forgot_password_message",
                                                    "Enter the email address associated with your account."));
    emailTextField->setPlaceholder(localizedString("veltra_id_email", "Email"));
    sendRequestButton->setTitle(localizedString("veltra_id_send_request", "SEND REQUEST"));
    SUtils::addTapHandler(*this, &SForgotPasswordView::onTapForgotPassword);

    // The handlers are stored in controls this view holds, so they capture a weak pointer: a
    // strong one would form a cycle and keep the screen alive. The view must already be owned by a
    // shared_ptr here, otherwise the pointer stays empty and the handlers do nothing.
    std::weak_ptr<ui::View> weak = weak_from_this();
    emailTextField->onReturn = [weak](ui::TextField& field) {
        auto self = std::static_pointer_cast<SForgotPasswordView>(weak.lock());
        return self ? self->textFieldShouldReturn(field) : true;
    };
    emailTextField->returnKeyType = "Done";
    emailTextField->setFontName(ui::BODY_FACE);
    emailTextField->setRightView(emailRightPadding);
    mainLabel->setFontName(ui::TITLE_FACE);
    enterEmailAddressLabel->setFontName(ui::BODY_FACE);
    emailTextField->setAdjustsFontSizeToFitWidth(true);
    mainLabel->setAdjustsFontSizeToFitWidth(true);
    enterEmailAddressLabel->setAdjustsFontSizeToFitWidth(true);

    // The popup becomes a child of this screen, so its frame is in this view's coordinates.
    // setEmailErrorText and onTapForgotPassword dereference it unchecked and must not run earlier.
    m_emailPopup = SErrorPopup::addHidden(*this);
    emailErrorButton->addTouchUpInside([weak](ui::Button&) {
        if (auto self = std::static_pointer_cast<SForgotPasswordView>(weak.lock())) self->emailErrorButtonTapped();
    });
    sendRequestButton->setTitleFontName(ui::TITLE_FACE);
    SUtils::centerFrameInView(*this);
}

void SForgotPasswordView::setEmailErrorText(const std::string& text) {
    m_emailPopup->setTextAnchoredAt(text, *emailErrorButton);
}

void SForgotPasswordView::emailErrorButtonTapped() {
    lang::log::log("ForgotPassword", __FILE__, __func__, __LINE__, lang::log::DEBUG, "emailErrorButton");
    toggleEmailErrorLabel();
}

void SForgotPasswordView::onTapForgotPassword(ui::Point point) {
    emailTextField->resignFirstResponder();
    lang::log::log("ForgotPassword", __FILE__, __func__, __LINE__, lang::log::DEBUG, "onTapForgotPassword");
    // A tap anywhere first hides the popup, so the toggle starts from the hidden state when the
    // tap landed on the error button.
    m_emailPopup->setHidden(true);
    if (SUtils::tapHits(*emailErrorButton, point, *this)) toggleEmailErrorLabel();
}

bool SForgotPasswordView::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

} // namespace nbx
