/*
 * Sets up a sign-in form of email and password, with an error popup for each field. awakeFromNib
 * must run first: it creates the two popups, which the text setters and onTap use without a null
 * check. A tap drops the keyboard and closes the popups before it can open one again, and the
 * return key leads from email to password.
 */
#include "veltra/identity/SSignInView.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SUtils.h"

namespace nbx {

std::shared_ptr<SSignInView> SSignInView::signInView() {
    return SUtils::loadScreen<SSignInView>();
}

std::vector<ui::Outlet> SSignInView::outlets() {
    return {ui::outlet("emailTextField", emailTextField),
            ui::outlet("passwordTextField", passwordTextField),
            ui::outlet("closeButton", closeButton),
            ui::outlet("questionButton", questionButton),
            ui::outlet("signInButton", signInButton),
            ui::outlet("dontHaveAccountLabel", dontHaveAccountLabel),
            ui::outlet("registerLabel", registerLabel),
            ui::outlet("forgotPasswordLabel", forgotPasswordLabel),
            ui::outlet("emailTextFieldleftbox", emailTextFieldleftbox),
            ui::outlet("emailTextFieldrightbox", emailTextFieldrightbox),
            ui::outlet("passwordTextFieldleftbox", passwordTextFieldleftbox),
            ui::outlet("passwordTextFieldrightbox", passwordTextFieldrightbox),
            ui::outlet("emailErrorButton", emailErrorButton),
            ui::outlet("passwordErrorButton", passwordErrorButton),
            ui::outlet("emailRightPadding", emailRightPadding),
            ui::outlet("passwordRightPadding", passwordRightPadding)};
}

void SSignInView::awakeFromNib() {
    emailTextField->setPlaceholder(localizedString("veltra_id_email", "Email"));
    passwordTextField->setPlaceholder(localizedString("veltra_id_password", "Password"));
    forgotPasswordLabel->setText(localizedString("veltra_id_forgot_password", "Forgot your password?"));
    signInButton->setTitle(localizedString("veltra_id_sign_in", "SIGN IN"));
    dontHaveAccountLabel->setText(localizedString("veltra_id_not_have_account_yet", "Don't have an account yet?"));
    registerLabel->setText(localizedString("veltra_id_sign_up_now", " Register now!"));
    SUtils::addTapHandler(*this, &SSignInView::onTap);
    // Both start hidden and get no text here; setEmailErrorText and setPasswordErrorText supply
    // it.
    m_emailPopup = SErrorPopup::addHidden(*this);
    m_passwordPopup = SErrorPopup::addHidden(*this);

    std::weak_ptr<ui::View> weak = weak_from_this();
    // Held weakly because the fields, which this view owns, store the callback; a call after the
    // view is gone gets true.
    const auto shouldReturn = [weak](ui::TextField& field) {
        auto self = std::static_pointer_cast<SSignInView>(weak.lock());
        return self ? self->textFieldShouldReturn(field) : true;
    };
    emailTextField->onReturn = shouldReturn;
    passwordTextField->onReturn = shouldReturn;
    emailTextField->setRightView(emailRightPadding);
    passwordTextField->setRightView(passwordRightPadding);

    for (ui::TextField* field : {emailTextField.get(), passwordTextField.get()})
        field->setFontName(ui::BODY_FACE);
    for (ui::Label* label : {registerLabel.get(), dontHaveAccountLabel.get(), forgotPasswordLabel.get()})
        label->setFontName(ui::BODY_FACE);
    // Fits the label's width to its text. This has to follow setText and setFontName, as both
    // change what is measured: a text measuring 142 gives a frame 142 wide, with position and
    // height kept.
    ui::Rect f = forgotPasswordLabel->frame();
    f.width = ui::measureText(forgotPasswordLabel->text(), forgotPasswordLabel->font()).width;
    forgotPasswordLabel->setFrame(f);
    passwordErrorButton->addTouchUpInside([weak](ui::Button&) {
        if (auto self = std::static_pointer_cast<SSignInView>(weak.lock())) self->togglePasswordErrorPopup();
    });
    signInButton->setTitleFontName(ui::TITLE_FACE);
    SUtils::centerFrameInView(*this);
}

void SSignInView::setEmailErrorText(const std::string& text) {
    m_emailPopup->setTextAnchoredAt(text, *emailErrorButton);
}

void SSignInView::setPasswordErrorText(const std::string& text) {
    m_passwordPopup->setTextAnchoredAt(text, *passwordErrorButton);
}

void SSignInView::onTap(ui::Point point) {
    // Both fields are told to give up the keyboard, so there is no need to find out which one
    // holds it.
    emailTextField->resignFirstResponder();
    passwordTextField->resignFirstResponder();
    m_emailPopup->setHidden(true);
    m_passwordPopup->setHidden(true);
    // The popups were just hidden, so a toggle starts from a closed one; a hidden error button
    // does not count as hit.
    if (SUtils::tapHits(*emailErrorButton, point, *this)) toggleEmailErrorPopup();
    if (SUtils::tapHits(*passwordErrorButton, point, *this)) togglePasswordErrorPopup();
}

// Return in the email field hands the keyboard on to the password field; in the password field it
// just gives it up. Resigning comes first so that it cannot undo the hand-over.
bool SSignInView::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    if (&field == emailTextField.get()) passwordTextField->becomeFirstResponder();
    return true;
}

} // namespace nbx
