// The screens that only tell something: texts, fonts and outlets set up when their layout has loaded.

#include "veltra/identity/SInfoView.h"
#include "veltra/identity/SNetworkFailureView.h"
#include "veltra/identity/SPasswordResetConfirmationView.h"
#include "veltra/identity/SProgressView.h"
#include "veltra/identity/SRegistrationFailureView.h"
#include "veltra/identity/SThanksForRegisteringView.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SUtils.h"

namespace nbx {
namespace {

// The highlighted image of the screens' OK buttons, a darker green where the artwork is missing.
const ui::Image OK_DOWN{"button_ok_down", 0, 0, {0.2f, 0.45f, 0.2f, 1}, {}};

// Looks up the text, sets the typeface and optionally lets the font shrink to the label's width.
// Passing false for shrink leaves the label's setting as it was; it does not turn shrinking off.
void setText(ui::Label& label, const char* key, const char* fallback, const char* face, bool shrink = false) {
    label.setText(localizedString(key, fallback));
    label.setFontName(face);
    if (shrink) label.setAdjustsFontSizeToFitWidth(true);
}

} // namespace

// Like the other factories below, this goes through loadScreen. The outlets must be bound before
// awakeFromNib runs, since that dereferences them without a null check.
std::shared_ptr<SPasswordResetConfirmationView> SPasswordResetConfirmationView::passwordResetConfirmationView() {
    return SUtils::loadScreen<SPasswordResetConfirmationView>();
}

std::vector<ui::Outlet> SPasswordResetConfirmationView::outlets() {
    return {ui::outlet("okButton", okButton), ui::outlet("mainLabel", mainLabel), ui::outlet("infoLabel", infoLabel)};
}

void SPasswordResetConfirmationView::awakeFromNib() {
    setText(*mainLabel, "veltra_id_reset_password_sent_title", "EMAIL HAS BEEN SENT!", ui::TITLE_FACE, true);
    setText(*infoLabel, "veltra_id_reset_password_message", "Please check your email for password reset information.",
            ui::BODY_FACE, true);
    // Only the highlighted state is set; the normal image is not touched here.
    okButton->setImage(OK_DOWN, ui::Button::HIGHLIGHTED);
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SThanksForRegisteringView> SThanksForRegisteringView::thanksForRegisteringView() {
    return SUtils::loadScreen<SThanksForRegisteringView>();
}

std::vector<ui::Outlet> SThanksForRegisteringView::outlets() {
    // The outlet with the capital T is spelled like its member, unlike its neighbours; change the
    // string only together with the layout.
    return {ui::outlet("registrationEmail", registrationEmail), ui::outlet("emailSentLabel", emailSentLabel),
            ui::outlet("pleaseActivateLabel", pleaseActivateLabel),
            ui::outlet("ThanksForRegisteringLabel", ThanksForRegisteringLabel), ui::outlet("okButton", okButton)};
}

// The texts are set without asking for shrinking, so whether a longer translation fits depends on
// how the layout sets up these labels.
void SThanksForRegisteringView::awakeFromNib() {
    setText(*ThanksForRegisteringLabel, "veltra_id_sign_up_success_title", "THANKS FOR REGISTERING!", ui::TITLE_FACE);
    setText(*emailSentLabel, "veltra_id_verification_mail_sent", "A verification email has been sent to:",
            ui::BODY_FACE);
    setText(*pleaseActivateLabel, "veltra_id_sign_up_success_message",
            "Please activate your account by clicking the verification link in the email from Veltra within 48 "
            "hours.",
            ui::BODY_FACE);
    // Only the font is set: the address is not known here and has to be filled in from outside.
    registrationEmail->setFontName(ui::BODY_FACE);
    okButton->setImage(OK_DOWN, ui::Button::HIGHLIGHTED);
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SRegistrationFailureView> SRegistrationFailureView::registrationFailureView() {
    return SUtils::loadScreen<SRegistrationFailureView>();
}

std::vector<ui::Outlet> SRegistrationFailureView::outlets() {
    return {ui::outlet("mainLabel", mainLabel), ui::outlet("cannotRegisterLabel", cannotRegisterLabel),
            ui::outlet("okButton", okButton)};
}

// The message is fixed and gives no reason for the failure. Code that wants to show one has to
// replace the label's text after loading, since this method would overwrite anything set earlier.
void SRegistrationFailureView::awakeFromNib() {
    setText(*mainLabel, "veltra_id_message_cannot_create_account_title", "SORRY!", ui::TITLE_FACE, true);
    setText(*cannotRegisterLabel, "veltra_id_message_cannot_create_account", "We could not create your account.",
            ui::BODY_FACE, true);
    okButton->setImage(OK_DOWN, ui::Button::HIGHLIGHTED);
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SNetworkFailureView> SNetworkFailureView::networkFailureView() {
    return SUtils::loadScreen<SNetworkFailureView>();
}

std::vector<ui::Outlet> SNetworkFailureView::outlets() {
    return {ui::outlet("backButton", backButton)};
}

// No text is set here, unlike on the registration failure screen, so the lookup of translated
// strings plays no part in this method.
void SNetworkFailureView::awakeFromNib() {
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SInfoView> SInfoView::infoView() {
    return SUtils::loadScreen<SInfoView>();
}

std::vector<ui::Outlet> SInfoView::outlets() {
    return {ui::outlet("nextButton", nextButton), ui::outlet("imageView", imageView), ui::outlet("label", label)};
}

// Only the look of the label is set; its text, the image and the next button's action are left
// alone.
void SInfoView::awakeFromNib() {
    label->setFontName(ui::BODY_FACE);
    label->setAdjustsFontSizeToFitWidth(true);
    SUtils::centerFrameInView(*this);
}

std::shared_ptr<SProgressView> SProgressView::progressView() {
    return SUtils::loadScreen<SProgressView>();
}

std::vector<ui::Outlet> SProgressView::outlets() {
    return {ui::outlet("progressImageView", progressImageView)};
}

void SProgressView::awakeFromNib() {
    SUtils::centerFrameInView(*this);
    std::vector<ui::Image> dots;
    // Image names run from dot-1 to dot-6, so counting starts at 1. Adding a frame also means
    // raising the duration below to keep the pace.
    for (int i = 1; i <= 6; ++i) {
        // Stand-ins brighter frame by frame, so that the cycle shows without the artwork.
        const float level = 0.3f + 0.12f * float(i);
        // One grey level fills all three colour channels: 0.42 for the first frame, 0.54 for the
        // second.
        dots.push_back({"dot-" + std::to_string(i), 0, 0, {level, level, level, 1}, {}});
    }
    progressImageView->setAnimationImages(dots);
    // Time for the whole cycle: 0.6 seconds over six frames is 0.1 seconds each.
    progressImageView->setAnimationDuration(0.6);
    // Started last, once the images and the duration are in place.
    progressImageView->startAnimating();
}

} // namespace nbx
