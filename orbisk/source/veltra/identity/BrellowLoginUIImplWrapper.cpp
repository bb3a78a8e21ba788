/*
 * Drives the login, registration and password screens: m_brellowView holds the current one, and
 * taps and typing on it become calls on the listener. The show methods obtain a view, put kept
 * values back into it, wire its controls and pass it to showBrellowView. Typing stores the text
 * and restarts a timer, whose callback asks the listener to validate. The error methods test the
 * type of the current view, and the pressed flags tell them whether the user is waiting for an
 * answer or a background validation has failed.
 */
#include "veltra/identity/BrellowLoginUIImplWrapper.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SAccountNotVerifiedView.h"
#include "veltra/identity/SForgotPasswordView.h"
#include "veltra/identity/SInfoView.h"
#include "veltra/identity/SNetworkFailureView.h"
#include "veltra/identity/SPasswordResetConfirmationView.h"
#include "veltra/identity/SProgressView.h"
#include "veltra/identity/SRegisterView1.h"
#include "veltra/identity/SRegisterView2.h"
#include "veltra/identity/SRegistrationFailureView.h"
#include "veltra/identity/SSignInView.h"
#include "veltra/identity/SThanksForRegisteringView.h"
#include "veltra/identity/SUtils.h"
#include "veltra/ui/Screen.h"

#include "lang/Log.h"
#include "lang/String.h"

#include <algorithm>
#include <cstdlib>

namespace nbx {
namespace {

const char* const TAG = "LoginUI";

// Addresses and passwords never reach the log: a length stands in for them.
#define LOGIN_LOG(...) ::lang::log::log(TAG, __FILE__, __func__, __LINE__, ::lang::log::DEBUG, __VA_ARGS__)

std::string emailRequired() {
    return localizedString("veltra_id_validate_email_required", "Please enter your email address");
}
std::string emailInvalid() {
    return localizedString("veltra_id_validate_email_invalid", "Please enter a valid email address");
}
std::string passwordRequired() {
    return localizedString("veltra_id_validate_password_required", "Please enter a password");
}
std::string passwordHelp() {
    return localizedString("veltra_id_password_help_text", "Password must contain at least 8 characters");
}
std::string wrongPassword() {
    return localizedString("veltra_id_wrong_password", "Wrong password");
}

// The text-field frames, normal and in error; flat stand-ins white and pale red.
ui::Image frameImage(const char* name, bool error) {
    return {name, 0, 0, error ? ui::Color{0.97f, 0.75f, 0.75f, 1} : ui::Color::white(), {}};
}

const ui::Image GENDER_ON{"corvelle_gender_button_on", 0, 0, ui::Color::white(), {}};
const ui::Image GENDER_OFF{"corvelle_gender_button_off", 0, 0, {1, 1, 1, 0.38f}, {}};

// Also true for empty text, where nothing is found; requestNewPasswordAction tests for empty
// first, so that case gets its own message.
bool onlyWhitespace(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

int32_t toInt32(int64_t value) {
    // Clamped, not cast: 5000000000 becomes 2147483647, where a plain cast would wrap to
    // 705032704.
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

template <class T> T* as(ui::View* view) {
    // A null view gives null, so callers may pass m_brellowView.get() before a screen has been
    // shown.
    return dynamic_cast<T*>(view);
}

} // namespace

BrellowLoginUIImplWrapper::BrellowLoginUIImplWrapper()
    : m_alive(std::make_shared<BrellowLoginUIImplWrapper*>(this)) {
    const ui::Screen& screen = ui::Screen::main();
    const double L = screen.longSide(), S = screen.shortSide();
    const bool portrait = SUtils::isPortraitOrientation();
    // The width is the short side in portrait and the long side in landscape. The size is set
    // once, for the orientation at construction.
    m_background = std::make_shared<ui::View>(ui::Rect{0, 0, portrait ? S : L, portrait ? L : S});
    m_background->setName("LoginBackground");
    m_background->setBackgroundColor(ui::Color::black(0.5f));
    m_emailTimer.setCallback([this] { isEmailValid(); });
    m_passwordTimer.setCallback([this] { isPasswordValid(); });
}

BrellowLoginUIImplWrapper::~BrellowLoginUIImplWrapper() {
    // Released before the steps below, because hideView makes the text fields give up focus, which
    // can set off their end-editing handlers. Those handlers lock this pointer before they touch
    // the wrapper.
    m_alive.reset();
    if (m_shift) m_shift->cancel();
    hideView();
}

void BrellowLoginUIImplWrapper::report(int32_t code) {
    if (m_listener) m_listener->onViewEvent(code);
}

// The handler carries a weak pointer in place of this, because views are shared and may outlive
// the wrapper. Once m_alive is gone, a touch on a leftover button does nothing.
void BrellowLoginUIImplWrapper::wire(ui::Button& button, void (BrellowLoginUIImplWrapper::*action)()) {
    std::weak_ptr<BrellowLoginUIImplWrapper*> alive = m_alive;
    button.addTouchUpInside([alive, action](ui::Button&) {
        if (auto self = alive.lock()) ((**self).*action)();
    });
}

// Two routes lead to the same action, the button's own touch-up and a tap recognizer. The
// confirmation, failure and tutorial screens use wire alone and have just the first.
void BrellowLoginUIImplWrapper::wireTapped(ui::Button& button, void (BrellowLoginUIImplWrapper::*action)()) {
    wire(button, action);
    std::weak_ptr<BrellowLoginUIImplWrapper*> alive = m_alive;
    button.addGestureRecognizer(std::make_shared<ui::TapRecognizer>([alive, action](ui::TapRecognizer&) {
        if (auto self = alive.lock()) ((**self).*action)();
    }));
}

void BrellowLoginUIImplWrapper::wireLabel(ui::View& label, void (BrellowLoginUIImplWrapper::*action)()) {
    std::weak_ptr<BrellowLoginUIImplWrapper*> alive = m_alive;
    auto tap = std::make_shared<ui::TapRecognizer>([alive, action](ui::TapRecognizer&) {
        if (auto self = alive.lock()) ((**self).*action)();
    });
    // A touch on a button is the button's.
    tap->shouldReceiveTouch = [&label](const ui::Touch& touch) {
        // The filter holds a plain reference to the label, so this recognizer must not be attached
        // to a view that outlives the label.
        ui::View* hit = label.hitTest(touch.locationIn(label));
        // A hit on nothing passes too, since casting null gives null; only a real button under the
        // finger turns the tap away.
        return !dynamic_cast<ui::Button*>(hit);
    };
    label.setUserInteractionEnabled(true);
    label.addGestureRecognizer(tap);
}

// Focus moves the whole screen up or down, while a change of text clears the old error and
// restarts a validation timer. The email flag only picks which of the two change handlers runs.
void BrellowLoginUIImplWrapper::wireField(ui::TextField& field, bool email) {
    std::weak_ptr<BrellowLoginUIImplWrapper*> alive = m_alive;
    field.onBeginEditing = [alive](ui::TextField& f) {
        if (auto self = alive.lock()) (*self)->startAnimateSignInView(f);
    };
    field.onEndEditing = [alive](ui::TextField& f) {
        if (auto self = alive.lock()) (*self)->endAnimateSignInView(f);
    };
    field.onChanged = [alive, email](ui::TextField& f) {
        if (auto self = alive.lock()) email ? (*self)->checkEmailValidity(f) : (*self)->checkPasswordValidity(f);
    };
}

void BrellowLoginUIImplWrapper::showBrellowView(const std::shared_ptr<ui::View>& view) {
    if (!view) return;
    // The old move and its target belong to the previous screen. If m_shift were kept while
    // unfinished, animateTextField would work out the new screen's position from that target.
    if (m_shift) m_shift->cancel();
    m_shift.reset();
    m_brellowView = view;
    m_background->setHidden(false);
    ui::View& root = ui::Screen::main().root();
    // The background goes in before the view so that it lies behind it.
    root.addSubview(m_background);
    root.addSubview(view);
}

void BrellowLoginUIImplWrapper::hideView() {
    // The view is hidden but stays current, so the error and field methods still act on it after
    // this call.
    if (m_brellowView) m_brellowView->setHidden(true);
    m_background->setHidden(true);
    resignAllFirstResponders();
}

// Works through the remembered forms and not through m_brellowView, so a field on a form that is
// no longer current gives up focus too.
void BrellowLoginUIImplWrapper::resignAllFirstResponders() {
    if (m_signInView) {
        m_signInView->emailTextField->resignFirstResponder();
        m_signInView->passwordTextField->resignFirstResponder();
    }
    if (m_registerView2) {
        m_registerView2->emailTextField->resignFirstResponder();
        m_registerView2->passwordTextField->resignFirstResponder();
    }
    if (m_forgotPasswordView) m_forgotPasswordView->emailTextField->resignFirstResponder();
}

void BrellowLoginUIImplWrapper::showSignInView() {
    auto view = SSignInView::signInView();
    m_signInView = view;
    resignAllFirstResponders();
    // Both fields are written when either value is kept, so an address without a password comes
    // back beside an empty password field. This happens before wireField attaches the handlers;
    // filling the fields therefore cannot be taken for typing, which would clear the errors and
    // start the timers.
    if (!m_viewAddress.empty() || !m_viewPassword.empty()) {
        view->emailTextField->setText(m_viewAddress);
        view->passwordTextField->setText(m_viewPassword);
    }
    // Opening sign-in forgets the address of the last password request, so showForgotPasswordView
    // has nothing to fill in next time.
    m_forgotPasswordViewAddress.clear();
    // The flag outlives the view it was raised on, so the icon and its text return on a new
    // sign-in screen. The message itself is not switched to visible.
    if (m_isEmailError) {
        view->emailErrorButton->setHidden(false);
        view->setEmailErrorText(m_errorText);
    }
    if (m_isPasswordError) {
        view->passwordErrorButton->setHidden(false);
        // The length tells the cases apart: a kept password of 8 or more bytes meets the rule, so
        // it must have been refused as wrong, while "abc" gets the hint about length.
        view->setPasswordErrorText(m_viewPassword.size() >= 8 ? wrongPassword() : passwordHelp());
    }
    wireTapped(*view->signInButton, &BrellowLoginUIImplWrapper::signInAction);
    wireTapped(*view->closeButton, &BrellowLoginUIImplWrapper::topRightButtonAction);
    wireTapped(*view->questionButton, &BrellowLoginUIImplWrapper::topLeftButtonAction);
    wireField(*view->emailTextField, true);
    wireField(*view->passwordTextField, false);
    wireLabel(*view->forgotPasswordLabel, &BrellowLoginUIImplWrapper::forgotPasswordAction);
    wireLabel(*view->registerLabel, &BrellowLoginUIImplWrapper::showRegisterViewAction);
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showRegisterView1() {
    auto view = SRegisterView1::registerView1();
    m_registerView1 = view;
    resignAllFirstResponders();
    wireTapped(*view->backButton, &BrellowLoginUIImplWrapper::topRightButtonAction);
    wireTapped(*view->questionButton, &BrellowLoginUIImplWrapper::topLeftButtonAction);
    wireTapped(*view->continueButton, &BrellowLoginUIImplWrapper::continueAction);
    // Zero means no day has been chosen. The leading blanks do no harm when the box is read back,
    // because registerViewdob skips them.
    if (m_selectedDay != 0) view->dayTextField->setText("   " + std::to_string(m_selectedDay));
    const auto& months = view->monthNames();
    // Months are kept from 1 but names are indexed from 0, so 3 shows names[2]. Zero, or a number
    // past the end of the list, leaves the box as it is.
    if (m_selectedMonth >= 1 && size_t(m_selectedMonth) <= months.size())
        view->monthTextField->setText("   " + months[size_t(m_selectedMonth) - 1]);
    if (m_selectedYear != 0) view->yearTextField->setText("   " + std::to_string(m_selectedYear));
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showRegisterView2() {
    auto view = SRegisterView2::registerView2();
    m_registerView2 = view;
    resignAllFirstResponders();
    if (!m_viewAddress.empty() || !m_viewPassword.empty()) {
        view->emailTextField->setText(m_viewAddress);
        view->passwordTextField->setText(m_viewPassword);
    }
    wireTapped(*view->backButton, &BrellowLoginUIImplWrapper::topLeftButtonAction);
    wireTapped(*view->closeButton, &BrellowLoginUIImplWrapper::topRightButtonAction);
    wireTapped(*view->registerButton, &BrellowLoginUIImplWrapper::registerAction);
    wireTapped(*view->gender_male_button, &BrellowLoginUIImplWrapper::genderMaleSelectedAction);
    wireTapped(*view->gender_female_button, &BrellowLoginUIImplWrapper::genderFemaleSelectedAction);
    wireField(*view->emailTextField, true);
    wireField(*view->passwordTextField, false);
    // Goes through the tap actions so that both pictures and the flag agree with the kept choice.
    // They do nothing without m_registerView2, which is why it is set earlier.
    if (m_isGenderFemaleSelected)
        genderFemaleSelectedAction();
    else
        genderMaleSelectedAction();
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showForgotPasswordView() {
    auto view = SForgotPasswordView::forgotPasswordView();
    m_forgotPasswordView = view;
    resignAllFirstResponders();
    LOGIN_LOG("forgot_password_view_address : %zu bytes", m_forgotPasswordViewAddress.size());
    if (!m_forgotPasswordViewAddress.empty()) {
        LOGIN_LOG("forgot_password_view_address is not empty : %zu bytes", m_forgotPasswordViewAddress.size());
        // This address comes from a request sent earlier; one typed on the sign-in screen is kept
        // in m_viewAddress and is not carried over.
        view->emailTextField->setText(m_forgotPasswordViewAddress);
    } else {
        LOGIN_LOG("forgot_password_view_address is empty");
    }
    wireTapped(*view->sendRequestButton, &BrellowLoginUIImplWrapper::requestNewPasswordAction);
    wireTapped(*view->backButton, &BrellowLoginUIImplWrapper::topLeftButtonAction);
    wireField(*view->emailTextField, true);
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showProgressView() {
    m_progressView = SProgressView::progressView();
    // The progress view becomes the current one, so until another screen is shown the error
    // methods find no form to mark.
    showBrellowView(m_progressView);
}

void BrellowLoginUIImplWrapper::hideProgressView() {
    // Only the progress view goes; the dimmed background stays up until hideView.
    if (m_progressView) m_progressView->setHidden(true);
}

void BrellowLoginUIImplWrapper::showPasswordResetSuccessView() {
    auto view = SPasswordResetConfirmationView::passwordResetConfirmationView();
    wire(*view->okButton, &BrellowLoginUIImplWrapper::bottomRightButtonAction);
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showAccountNotVerifiedView() {
    auto view = SAccountNotVerifiedView::accountNotVerifiedView();
    view->verificationEmail->setText(m_viewAddress);
    wire(*view->okButton, &BrellowLoginUIImplWrapper::bottomRightButtonAction);
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showNetworkFailureView() {
    // Reports a failure only when a sign-in, password request or registration was pressed. A
    // validation started by a timer can fail without the user having asked for anything, and is
    // passed over here.
    if (!m_signInPressed && !m_forgotPasswordPressed && !m_registerPressed) return;
    // showBrellowView does not hide the screen it replaces, so the form is hidden first, and its
    // fields give up focus.
    hideView();
    auto view = SNetworkFailureView::networkFailureView();
    wire(*view->backButton, &BrellowLoginUIImplWrapper::topLeftButtonAction);
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showRegisterAccountSuccessView() {
    auto view = SThanksForRegisteringView::thanksForRegisteringView();
    view->registrationEmail->setText(m_viewAddress);
    view->registrationEmail->setTextColor(ui::Color::redColor());
    view->registrationEmail->setAlignment(ui::TextAlignment::CENTER);
    wire(*view->okButton, &BrellowLoginUIImplWrapper::bottomRightButtonAction);
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showRegistrationFailureView() {
    auto view = SRegistrationFailureView::registrationFailureView();
    wire(*view->okButton, &BrellowLoginUIImplWrapper::bottomRightButtonAction);
    showBrellowView(view);
}

void BrellowLoginUIImplWrapper::showTutorialView(int32_t kind) {
    auto view = SInfoView::infoView();
    const struct {
        int32_t kind;
        const char* image;
        const char* key;
        const char* fallback;
    } pages[] = {
        {9, "save_online", "veltra_id_sarnet_help1", "Save scores, stars and achievements online!"},
        {10, "fw_help_sync", "veltra_id_sarnet_help4", "Continue playing on another device!"},
        {11, "powerup_help", "veltra_id_sarnet_help_ios", "Use the same characters and credits on all your devices!"},
    };
    for (const auto& page : pages) {
        // A kind that is not in the table matches no page, and the view is shown with the picture
        // and text it came with.
        if (page.kind != kind) continue;
        // Works on a copy of the current image and changes its name alone, so the other settings
        // of the picture are kept.
        ui::Image image = view->imageView->image();
        image.name = page.image;
        view->imageView->setImage(image);
        view->label->setText(localizedString(page.key, page.fallback));
        // Kind 11 swaps the button's pictures for the OK ones, in both the normal and the
        // highlighted state.
        if (kind == 11) {
            view->nextButton->setBackgroundImage({"button_ok", 0, 0, {0.24f, 0.6f, 0.24f, 1}, {}});
            view->nextButton->setBackgroundImage({"button_ok_down", 0, 0, {0.2f, 0.45f, 0.2f, 1}, {}},
                                                 ui::Button::HIGHLIGHTED);
        }
    }
    wire(*view->nextButton, &BrellowLoginUIImplWrapper::bottomRightButtonAction);
    showBrellowView(view);
}

// Finds the pieces that draw the email box by trying each form type in turn, as the forms name
// their side pieces differently. A screen without an email box gives null pointers, which
// setFieldInError skips.
BrellowLoginUIImplWrapper::FieldFrame BrellowLoginUIImplWrapper::emailFrame() const {
    ui::View* current = m_brellowView.get();
    if (auto* v = as<SSignInView>(current))
        return {v->emailTextField.get(), v->emailTextFieldleftbox.get(), v->emailTextFieldrightbox.get()};
    if (auto* v = as<SForgotPasswordView>(current))
        return {v->emailTextField.get(), v->emailTextFieldLeft.get(), v->emailTextFieldRight.get()};
    if (auto* v = as<SRegisterView2>(current))
        return {v->emailTextField.get(), v->emailTextFieldLeft.get(), v->emailTextFieldRight.get()};
    return {};
}

// Works like emailFrame, but the forgot-password form has no password box, so it gives null
// pointers as well.
BrellowLoginUIImplWrapper::FieldFrame BrellowLoginUIImplWrapper::passwordFrame() const {
    ui::View* current = m_brellowView.get();
    if (auto* v = as<SSignInView>(current))
        return {v->passwordTextField.get(), v->passwordTextFieldleftbox.get(), v->passwordTextFieldrightbox.get()};
    if (auto* v = as<SRegisterView2>(current))
        return {v->passwordTextField.get(), v->passwordTextFieldLeft.get(), v->passwordTextFieldRight.get()};
    return {};
}

void BrellowLoginUIImplWrapper::setFieldInError(const FieldFrame& frame, bool error) {
    if (frame.centre) frame.centre->setBackground(frameImage(error ? "corvelle_textbox_error" : "corvelle_textbox", error));
    if (frame.left)
        frame.left->setBackground(frameImage(error ? "corvelle_textbox_error_left" : "corvelle_textbox_left", error));
    if (frame.right)
        frame.right->setBackground(frameImage(error ? "corvelle_textbox_error_right" : "corvelle_textbox_right", error));
}

void BrellowLoginUIImplWrapper::signInAction() {
    // Set before the checks. The error methods read it to tell the answer to this press from a
    // background validation, and an edit of either field resets it.
    m_signInPressed = true;
    auto* view = as<SSignInView>(m_brellowView.get());
    if (!view) return;
    // The first empty field ends the attempt, so a blank form complains about the address alone
    // and the listener is not called.
    if (view->emailTextField->text().empty()) {
        m_isEmailError = true;
        view->setEmailErrorText(emailRequired());
        view->setEmailErrorVisible(true);
        view->emailErrorButton->setHidden(false);
        setFieldInError(emailFrame(), true);
        return;
    }
    if (view->passwordTextField->text().empty()) {
        m_isPasswordError = true;
        view->setPasswordErrorText(passwordRequired());
        view->setPasswordErrorVisible(true);
        view->passwordErrorButton->setHidden(false);
        setFieldInError(passwordFrame(), true);
        return;
    }
    // Stored before the listener is told, so a screen it opens from within the call can already
    // show these values.
    m_viewAddress = view->emailTextField->text();
    m_viewPassword = view->passwordTextField->text();
    if (m_listener) m_listener->onSignIn(m_viewAddress, m_viewPassword);
}

void BrellowLoginUIImplWrapper::continueAction() {
    auto view = std::dynamic_pointer_cast<SRegisterView1>(m_brellowView);
    if (!view) return;
    // registerViewdob reads the boxes through this pointer, so it must point at the page on
    // screen.
    m_registerView1 = view;
    bool filled = true;
    for (ui::TextField* box : {view->dayTextField.get(), view->monthTextField.get(), view->yearTextField.get()}) {
        // Each box goes back to its normal picture before the test, so one that was filled in
        // since the last press loses its error mark.
        box->setBackground(SRegisterView1::closedBoxImage());
        if (box->text().empty()) {
            box->setBackground(SRegisterView1::errorBoxImage());
            filled = false;
        }
    }
    // An open picker means a choice is still being made. This press then only closes the pickers,
    // and a second one moves on.
    const bool pickersHidden =
        view->dayFieldPicker->isHidden() && view->monthFieldPicker->isHidden() && view->yearFieldPicker->isHidden();
    if (filled && pickersHidden) {
        registerViewdob();
        if (m_listener)
            m_listener->onRegister("", "", toInt32(m_selectedDay), toInt32(m_selectedMonth), toInt32(m_selectedYear), "");
        return;
    }
    for (ui::Picker* picker : {view->dayFieldPicker.get(), view->monthFieldPicker.get(), view->yearFieldPicker.get()})
        picker->setHidden(true);
}

void BrellowLoginUIImplWrapper::registerViewdob() {
    if (!m_registerView1) return;
    const SRegisterView1& view = *m_registerView1;
    const std::string& day = view.dayTextField->text();
    // strtoll skips leading blanks, so "   7" gives 7. Text without a number gives 0, the same as
    // an empty box.
    m_selectedDay = day.empty() ? 0 : std::strtoll(day.c_str(), nullptr, 10);
    const std::string& month = view.monthTextField->text();
    if (month.empty()) {
        m_selectedMonth = 0;
    } else {
        const auto& names = view.monthNames();
        const auto it = std::find(names.begin(), names.end(), lang::trim(month));
        // The position counts from 0, so the third name is stored as 3. A name that is not in the
        // list keeps the earlier month, unlike an empty box, which sets it to 0.
        if (it != names.end()) m_selectedMonth = int64_t(it - names.begin()) + 1;
    }
    const std::string& year = view.yearTextField->text();
    m_selectedYear = year.empty() ? 0 : std::strtoll(year.c_str(), nullptr, 10);
}

void BrellowLoginUIImplWrapper::registerAction() {
    m_registerPressed = true;
    auto* view = as<SRegisterView2>(m_brellowView.get());
    if (!view) return;
    // Kept even when the checks below fail, so showRegisterView2 can restore what was typed.
    m_viewAddress = view->emailTextField->text();
    m_viewPassword = view->passwordTextField->text();
    if (!m_viewAddress.empty() && m_viewPassword.size() >= 8) {
        // Both registration pages are hidden before the listener is called, since it may put up
        // another screen from within the call. The background stays.
        if (m_registerView1) m_registerView1->setHidden(true);
        if (m_registerView2) m_registerView2->setHidden(true);
        if (m_listener)
            m_listener->onRegister(m_viewAddress, m_viewPassword, toInt32(m_selectedDay), toInt32(m_selectedMonth),
                                   toInt32(m_selectedYear), m_isGenderFemaleSelected ? "female" : "male");
        return;
    }
    if (m_viewAddress.empty()) {
        view->emailErrorButton->setHidden(false);
        view->setEmailErrorText(emailRequired());
        view->setEmailErrorVisible(true);
        setFieldInError(emailFrame(), true);
        return;
    }
    // The tooltip and error buttons take turns: the tooltip goes while an error is shown, and
    // clearPasswordTextFieldErrors brings it back.
    view->passwordTooltipButton->setHidden(true);
    view->passwordErrorButton->setHidden(false);
    // An empty password asks for one, while a short one such as "abc" gets the rule of 8
    // characters.
    view->setPasswordErrorText(m_viewPassword.empty() ? passwordRequired() : passwordHelp());
    view->setPasswordErrorVisible(true);
    setFieldInError(passwordFrame(), true);
    // The address is not empty here, but an earlier validation may have put up its icon; its frame
    // is then marked along with the password's.
    if (m_viewPassword.empty() && !view->emailErrorButton->isHidden()) setFieldInError(emailFrame(), true);
}

void BrellowLoginUIImplWrapper::requestNewPasswordAction() {
    // The address being sent is kept apart in m_forgotPasswordViewAddress. With this one empty, an
    // email timer that is still running validates nothing, because isEmailValid skips an empty
    // address.
    m_viewAddress.clear();
    m_forgotPasswordPressed = true;
    auto* view = as<SForgotPasswordView>(m_brellowView.get());
    if (!view) return;
    const std::string text = view->emailTextField->text();
    std::string error;
    if (text.empty())
        error = emailRequired();
    else if (onlyWhitespace(text) || !view->emailErrorButton->isHidden())
        error = emailInvalid();
    if (error.empty()) {
        m_forgotPasswordViewAddress = text;
        LOGIN_LOG("forgot_password_view_address is being set to %zu bytes", text.size());
        if (m_listener) m_listener->onRequestNewPassword(m_forgotPasswordViewAddress);
        return;
    }
    view->setEmailErrorText(error);
    view->setEmailErrorVisible(true);
    view->emailErrorButton->setHidden(false);
    setFieldInError(emailFrame(), true);
}

void BrellowLoginUIImplWrapper::genderMaleSelectedAction() {
    if (!m_registerView2) return;
    m_registerView2->gender_male_button->setImage(GENDER_ON);
    m_registerView2->gender_female_button->setImage(GENDER_OFF);
    m_isGenderFemaleSelected = false;
}

void BrellowLoginUIImplWrapper::genderFemaleSelectedAction() {
    if (!m_registerView2) return;
    m_registerView2->gender_male_button->setImage(GENDER_OFF);
    m_registerView2->gender_female_button->setImage(GENDER_ON);
    m_isGenderFemaleSelected = true;
}

void BrellowLoginUIImplWrapper::topLeftButtonAction() {
    // The question button of the date page leads here. The chosen date is stored before the
    // listener can replace the page, so showRegisterView1 can fill the boxes again.
    if (as<SRegisterView1>(m_brellowView.get())) {
        m_registerView1 = std::static_pointer_cast<SRegisterView1>(m_brellowView);
        registerViewdob();
    }
    // The same code stands for question buttons on some screens and back buttons on others, so the
    // listener has to know which screen is up.
    report(BrellowViewEventListener::TOP_LEFT_BUTTON);
}

void BrellowLoginUIImplWrapper::topRightButtonAction() {
    // This is the close button on sign-in and on the second registration page, but the back button
    // on the first.
    report(BrellowViewEventListener::TOP_RIGHT_BUTTON);
}

void BrellowLoginUIImplWrapper::bottomRightButtonAction() {
    report(BrellowViewEventListener::BOTTOM_RIGHT_BUTTON);
}

void BrellowLoginUIImplWrapper::showRegisterViewAction() {
    report(BrellowViewEventListener::SHOW_REGISTER_VIEW);
}

void BrellowLoginUIImplWrapper::forgotPasswordAction() {
    report(BrellowViewEventListener::FORGOT_PASSWORD);
}

void BrellowLoginUIImplWrapper::showEmailError(int32_t kind) {
    LOGIN_LOG("showEmailError: %d", int(kind));
    // Kind 2 is a taken address, 3 an unknown one, and other values count as badly formed. The
    // text is stored before the screen is looked at, because showSignInView uses it again for an
    // error carried over.
    m_errorText = kind == 2   ? localizedString("veltra_id_email_taken", "This email address has already been registered")
                  : kind == 3 ? localizedString("veltra_id_wrong_email", "Email address not found")
                              : emailInvalid();
    ui::View* current = m_brellowView.get();
    if (auto* view = as<SSignInView>(current)) {
        m_isEmailError = true;
        view->setEmailErrorText(m_errorText);
        view->emailErrorButton->setHidden(false);
        // Without a press, only the icon appears and the message stays as it was. After a press,
        // the message and the frame show too, the timers stop so that no late validation follows,
        // and the flag is used up.
        if (m_signInPressed) {
            invalidateEmailTimer();
            invalidatePasswordTimer();
            view->setEmailErrorVisible(true);
            setFieldInError(emailFrame(), true);
            m_signInPressed = false;
        }
    } else if (auto* view = as<SForgotPasswordView>(current)) {
        view->emailErrorButton->setHidden(false);
        view->setEmailErrorText(m_errorText);
        if (m_forgotPasswordPressed) {
            invalidateEmailTimer();
            view->setEmailErrorVisible(true);
            setFieldInError(emailFrame(), true);
            m_forgotPasswordPressed = false;
            // The error is about the address that was sent, so the field goes back to it even if
            // its text has changed since.
            view->emailTextField->setText(m_forgotPasswordViewAddress);
        }
    } else if (auto* view = as<SRegisterView2>(current)) {
        view->emailErrorButton->setHidden(false);
        view->setEmailErrorText(m_errorText);
        // Follows the same split as sign-in: an answer to the register button opens the message,
        // while a background validation only adds the icon.
        if (m_registerPressed) {
            view->setEmailErrorVisible(true);
            invalidateEmailTimer();
            invalidatePasswordTimer();
            setFieldInError(emailFrame(), true);
            m_registerPressed = false;
        }
    }
}

void BrellowLoginUIImplWrapper::showPasswordError() {
    ui::View* current = m_brellowView.get();
    if (auto* view = as<SSignInView>(current)) {
        view->passwordErrorButton->setHidden(false);
        m_isPasswordError = true;
        // After a press the password was refused, so the message says it is wrong and opens.
        // Otherwise it was only checked while being typed, and the text explains the length rule
        // without opening.
        if (m_signInPressed) {
            view->setPasswordErrorText(wrongPassword());
            view->setPasswordErrorVisible(true);
            setFieldInError(passwordFrame(), true);
            m_signInPressed = false;
        } else {
            view->setPasswordErrorText(passwordHelp());
        }
    } else if (auto* view = as<SRegisterView2>(current)) {
        view->passwordErrorButton->setHidden(false);
        view->passwordTooltipButton->setHidden(true);
        if (m_registerPressed) {
            setFieldInError(passwordFrame(), true);
            m_registerPressed = false;
        } else {
            view->setPasswordErrorText(passwordHelp());
        }
    }
}

// Opens the message whether or not a button was pressed, and leaves the pressed flags and
// m_isPasswordError alone. Passing false changes nothing; clearPasswordTextFieldErrors is what
// hides an error.
void BrellowLoginUIImplWrapper::showPasswordErrorIconAndMessage(bool flag) {
    if (!flag) return;
    ui::View* current = m_brellowView.get();
    if (auto* view = as<SSignInView>(current)) {
        view->passwordErrorButton->setHidden(false);
        view->setPasswordErrorText(wrongPassword());
        view->setPasswordErrorVisible(true);
    } else if (auto* view = as<SRegisterView2>(current)) {
        view->passwordErrorButton->setHidden(false);
        view->passwordTooltipButton->setHidden(true);
        view->setPasswordErrorText(passwordHelp());
        view->setPasswordErrorVisible(true);
    } else {
        return;
    }
    if (ui::TextField* centre = passwordFrame().centre) centre->setBackground(frameImage("corvelle_textbox_error", true));
}

void BrellowLoginUIImplWrapper::showInvalidDayError() {
    if (!m_registerView1) return;
    // Day and month are marked together because neither is wrong alone: 31 fits January but not
    // April.
    m_registerView1->dayTextField->setBackground(SRegisterView1::errorBoxImage());
    m_registerView1->monthTextField->setBackground(SRegisterView1::errorBoxImage());
}

void BrellowLoginUIImplWrapper::clearEmailTextFieldErrors() {
    ui::View* current = m_brellowView.get();
    ui::Button* errorButton = nullptr;
    if (auto* view = as<SSignInView>(current)) {
        m_isEmailError = false;
        errorButton = view->emailErrorButton.get();
        view->setEmailErrorVisible(false);
    } else if (auto* view = as<SForgotPasswordView>(current)) {
        errorButton = view->emailErrorButton.get();
        view->setEmailErrorVisible(false);
    } else if (auto* view = as<SRegisterView2>(current)) {
        errorButton = view->emailErrorButton.get();
        view->setEmailErrorVisible(false);
    } else {
        return;
    }
    // After an edit, a late answer about the old address finds no flag set, so it brings up its
    // icon and not the full error.
    m_signInPressed = m_forgotPasswordPressed = m_registerPressed = false;
    // The pointer is set by now: each form branch assigns it and the last one returns.
    errorButton->setHidden(true);
    setFieldInError(emailFrame(), false);
}

void BrellowLoginUIImplWrapper::clearPasswordTextFieldErrors() {
    ui::View* current = m_brellowView.get();
    if (auto* view = as<SSignInView>(current)) {
        // Only the flag of the form on screen is reset, whereas an edit of the address resets all
        // of them.
        m_signInPressed = false;
        m_isPasswordError = false;
        view->passwordErrorButton->setHidden(true);
        view->setPasswordErrorVisible(false);
    } else if (auto* view = as<SRegisterView2>(current)) {
        m_registerPressed = false;
        view->passwordErrorButton->setHidden(true);
        view->passwordTooltipButton->setHidden(false);
        view->setPasswordErrorVisible(false);
    } else {
        return;
    }
    setFieldInError(passwordFrame(), false);
}

void BrellowLoginUIImplWrapper::checkEmailValidity(ui::TextField& field) {
    // The shown error was about the old text, so it goes at the first change. Each change then
    // stops and restarts the timer, so the listener is asked once typing pauses and not for every
    // letter.
    clearEmailTextFieldErrors();
    invalidateEmailTimer();
    m_viewAddress = field.text();
    m_emailTimer.start(2);
}

void BrellowLoginUIImplWrapper::checkPasswordValidity(ui::TextField& field) {
    clearPasswordTextFieldErrors();
    invalidatePasswordTimer();
    // Updated on every change, since isPasswordValid reads this member and not the field when the
    // timer fires.
    m_viewPassword = field.text();
    m_passwordTimer.start(2);
}

void BrellowLoginUIImplWrapper::isEmailValid() {
    // An empty address is not validated, so clearing the field raises no error until a button is
    // pressed.
    if (!m_viewAddress.empty() && m_listener) m_listener->onValidateEmail(m_viewAddress);
}

void BrellowLoginUIImplWrapper::isPasswordValid() {
    if (!m_viewPassword.empty() && m_listener) m_listener->onValidatePassword(m_viewPassword);
}

void BrellowLoginUIImplWrapper::startAnimateSignInView(ui::TextField&) {
    ui::View* current = m_brellowView.get();
    ui::View* screen = nullptr;
    if (auto* v = as<SSignInView>(current)) screen = v;
    if (auto* v = as<SForgotPasswordView>(current)) {
        LOGIN_LOG(v->isHidden() ? "startAnimateSignInView -  SForgotPasswordView hidden"
                                : "startAnimateSignInView -  SForgotPasswordView not hidden");
        screen = v;
    }
    if (auto* v = as<SRegisterView2>(current)) {
        LOGIN_LOG("startAnimateSignInView - SRegisterView2");
        LOGIN_LOG(v->isHidden() ? "startAnimateSignInView -  SRegisterView2 hidden"
                                : "startAnimateSignInView -  SRegisterView2 not hidden");
        screen = v;
    }
    // Screens other than the three forms have no field to keep in view and stay where they are.
    if (!screen) return;
    if (screen->isHidden()) resignAllFirstResponders();
    animateTextField(true);
}

void BrellowLoginUIImplWrapper::endAnimateSignInView(ui::TextField&) {
    ui::View* current = m_brellowView.get();
    // Accepts the same form types as startAnimateSignInView, so the 50 points taken on focus are
    // given back when editing ends.
    if (as<SSignInView>(current) || as<SForgotPasswordView>(current) || as<SRegisterView2>(current))
        animateTextField(false);
}

void BrellowLoginUIImplWrapper::animateTextField(bool up) {
    // The animation captures this copy, so the view stays alive until the move is over even if
    // another screen becomes current.
    std::shared_ptr<ui::View> view = m_brellowView;
    if (!view) return;
    // From where the screen is now to 50 points beyond where the last move was taking it.
    const double base = m_shift && !m_shift->isFinished() ? m_shiftTarget : view->frame().y;
    m_shiftTarget = base + (up ? -50 : 50);
    // Cancelled only after the base is worked out, because that step asks whether the old move is
    // still running.
    if (m_shift) m_shift->cancel();
    const double from = view->frame().y, to = m_shiftTarget;
    m_shift = ui::Animation::start(0.3, [view, from, to](double t) {
        // The frame is read again at each step and only y is written, so a change to x or to the
        // size during the move is kept. From -20 to -50, t = 0.5 gives -35.
        ui::Rect f = view->frame();
        f.y = from + (to - from) * t;
        view->setFrame(f);
    });
}

} // namespace nbx
