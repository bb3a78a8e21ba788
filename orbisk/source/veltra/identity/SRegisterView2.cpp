/*
 * Sets up an email, password and gender form with three popups that explain its fields.
 * awakeFromNib fills in texts and fonts, wires the keyboard and button callbacks and creates the
 * popups; the setters and the tap handler use those unchecked, so it has to run before them. A tap
 * on the screen closes the popups and may then open one through the button that was hit. The
 * return key moves from the email field to the password field.
 */
#include "veltra/identity/SRegisterView2.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SHVBox.h"
#include "veltra/identity/SUtils.h"

#include "lang/Log.h"

namespace nbx {

std::shared_ptr<SRegisterView2> SRegisterView2::registerView2() {
    return SUtils::loadScreen<SRegisterView2>();
}

std::vector<ui::Outlet> SRegisterView2::outlets() {
    return {ui::outlet("emailTextField", emailTextField),
            ui::outlet("passwordTextField", passwordTextField),
            ui::outlet("backButton", backButton),
            ui::outlet("closeButton", closeButton),
            ui::outlet("registerButton", registerButton),
            ui::outlet("gender_male_button", gender_male_button),
            ui::outlet("gender_female_button", gender_female_button),
            ui::outlet("emailErrorButton", emailErrorButton),
            ui::outlet("passwordErrorButton", passwordErrorButton),
            ui::outlet("passwordTooltipButton", passwordTooltipButton),
            ui::outlet("RegisterViewlabel", RegisterViewlabel),
            ui::outlet("screenNumberlabel", screenNumberlabel),
            ui::outlet("genderLabel", genderLabel),
            ui::outlet("maleGenderLabel", maleGenderLabel),
            ui::outlet("femaleGenderLabel", femaleGenderLabel),
            ui::outlet("emailRightPadding", emailRightPadding),
            ui::outlet("passwordRightPadding", passwordRightPadding),
            ui::outlet("emailTextFieldLeft", emailTextFieldLeft),
            ui::outlet("emailTextFieldRight", emailTextFieldRight),
            ui::outlet("passwordTextFieldLeft", passwordTextFieldLeft),
            ui::outlet("passwordTextFieldRight", passwordTextFieldRight)};
}

void SRegisterView2::awakeFromNib() {
    registerButton->setTitle(localizedString("veltra_id_sign_up", "REGISTER"));
    emailTextField->setPlaceholder(localizedString("veltra_id_email", "Email"));
    passwordTextField->setPlaceholder(localizedString("veltra_id_password", "Password"));
    genderLabel->setText(localizedString("veltra_id_gender", "Gender"));
    maleGenderLabel->setText(localizedString("veltra_id_male", "Male"));
    femaleGenderLabel->setText(localizedString("veltra_id_female", "Female"));
    RegisterViewlabel->setText(localizedString("veltra_id_sign_up_title", "REGISTER"));
    SUtils::addTapHandler(*this, &SRegisterView2::handleTapGestureRecognizer);

    std::weak_ptr<ui::View> weak = weak_from_this();
    // The fields keep this callback, so it holds the view weakly to avoid a cycle; once the view
    // is gone it answers true, just as textFieldShouldReturn does.
    const auto shouldReturn = [weak](ui::TextField& field) {
        auto self = std::static_pointer_cast<SRegisterView2>(weak.lock());
        return self ? self->textFieldShouldReturn(field) : true;
    };
    emailTextField->onReturn = shouldReturn;
    passwordTextField->onReturn = shouldReturn;
    for (ui::TextField* field : {emailTextField.get(), passwordTextField.get()})
        field->setFontName(ui::BODY_FACE);
    for (ui::Label* label :
         {screenNumberlabel.get(), genderLabel.get(), maleGenderLabel.get(), femaleGenderLabel.get()})
        label->setFontName(ui::BODY_FACE);
    RegisterViewlabel->setFontName(ui::TITLE_FACE);
    emailTextField->setRightView(emailRightPadding);
    passwordTextField->setRightView(passwordRightPadding);
    emailTextField->setAdjustsFontSizeToFitWidth(true);
    passwordTextField->setAdjustsFontSizeToFitWidth(true);
    if (auto* box = dynamic_cast<SHVBox*>(RegisterViewlabel->superview())) box->setSpacing(4);
    if (auto* box = dynamic_cast<SHVBox*>(femaleGenderLabel->superview())) box->setSpacing(8);

    // Turns a member function into a button callback, so the three buttons share one weak-pointer
    // check and a touch after the view is gone does nothing.
    const auto toggle = [weak](void (SRegisterView2::*action)()) {
        return [weak, action](ui::Button&) {
            if (auto self = std::static_pointer_cast<SRegisterView2>(weak.lock())) ((*self).*action)();
        };
    };
    emailErrorButton->addTouchUpInside(toggle(&SRegisterView2::toggleEmailErrorPopup));
    passwordErrorButton->addTouchUpInside(toggle(&SRegisterView2::togglePasswordErrorPopup));
    passwordTooltipButton->addTouchUpInside(toggle(&SRegisterView2::toggleTooltipPopup));

    // The popups start hidden and get a default text here, so there is something to show before
    // setEmailErrorText or setPasswordErrorText has been called. Each is anchored at the button
    // its toggle is wired to.
    m_emailPopup = SErrorPopup::addHidden(*this);
    m_tooltipPopup = SErrorPopup::addHidden(*this);
    m_passwordPopup = SErrorPopup::addHidden(*this);
    m_emailPopup->setTextAnchoredAt(
        localizedString("veltra_id_validate_email_required", "Please enter your email address"), *emailErrorButton);
    m_tooltipPopup->setTextAnchoredAt(
        localizedString("veltra_id_password_help_text", "Password must contain at least 8 characters"),
        *passwordTooltipButton);
    m_passwordPopup->setTextAnchoredAt(
        localizedString("veltra_id_validate_password_required", "Please enter a password"), *passwordErrorButton);
    registerButton->setTitleFontName(ui::TITLE_FACE);
    SUtils::centerFrameInView(*this);
}

// Replaces the default text from awakeFromNib and anchors the popup at the same button again.
void SRegisterView2::setEmailErrorText(const std::string& text) {
    m_emailPopup->setTextAnchoredAt(text, *emailErrorButton);
}

void SRegisterView2::setPasswordErrorText(const std::string& text) {
    m_passwordPopup->setTextAnchoredAt(text, *passwordErrorButton);
}

// The tooltip is closed whichever value is passed, so it does not stay up beside the password
// error; passing false therefore leaves both hidden.
void SRegisterView2::setPasswordErrorVisible(bool visible) {
    m_tooltipPopup->setHidden(true);
    m_passwordPopup->setHidden(!visible);
}

void SRegisterView2::handleTapGestureRecognizer(ui::Point point) {
    lang::log::log("RegisterView2", __FILE__, __func__, __LINE__, lang::log::DEBUG, "handleTapGestureRecognizer");
    // All three are hidden before the hit tests, so a tap elsewhere just closes them and a tap on
    // a button toggles a popup that is already closed. tapHits fails for a hidden button, so a tap
    // where an unseen error button lies opens nothing here.
    m_emailPopup->setHidden(true);
    m_tooltipPopup->setHidden(true);
    m_passwordPopup->setHidden(true);
    if (SUtils::tapHits(*passwordTooltipButton, point, *this)) toggleTooltipPopup();
    if (SUtils::tapHits(*emailErrorButton, point, *this)) toggleEmailErrorPopup();
    if (SUtils::tapHits(*passwordErrorButton, point, *this)) togglePasswordErrorPopup();
    // The first direct subview holding the keyboard gives it up.
    for (const auto& child : subviews())
        if (child->isFirstResponder()) {
            child->resignFirstResponder();
            // At most one view holds the keyboard, so the search can stop.
            break;
        }
}

bool SRegisterView2::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    // The email field gives up the keyboard before the password field takes it, so the hand-over
    // ends with the password field active. Return in the password field stops at giving the
    // keyboard up.
    if (&field == emailTextField.get()) passwordTextField->becomeFirstResponder();
    return true;
}

} // namespace nbx
