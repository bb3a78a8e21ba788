/*
 * Fills in a view that tells users their account is not verified yet and that the verification
 * e-mail has been sent again. The view is loaded through SUtils, outlets() ties names to its
 * labels and button, and awakeFromNib() sets texts, fonts and the pressed button's image.
 */
#include "veltra/identity/SAccountNotVerifiedView.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SUtils.h"

namespace nbx {

std::shared_ptr<SAccountNotVerifiedView> SAccountNotVerifiedView::accountNotVerifiedView() {
    return SUtils::loadScreen<SAccountNotVerifiedView>();
}

std::vector<ui::Outlet> SAccountNotVerifiedView::outlets() {
    return {ui::outlet("verificationEmail", verificationEmail), ui::outlet("okButton", okButton),
            ui::outlet("PleaseActivateLabel", PleaseActivateLabel), ui::outlet("mainLabel", mainLabel),
            ui::outlet("verificationEmailSent", verificationEmailSent)};
}

// Needs the outlets bound already, because it uses the labels and the button directly.
void SAccountNotVerifiedView::awakeFromNib() {
    // The view is a label only by its class; its own text stays empty and it takes touches for its button.
    setUserInteractionEnabled(true);
    mainLabel->setText(
        localizedString("veltra_id_account_not_confirmed_title", "YOU HAVE NOT VERIFIED YOUR ACCOUNT YET!"));
    mainLabel->setFontName(ui::TITLE_FACE);
    verificationEmailSent->setText(
        localizedString("veltra_id_verification_mail_resent", "A verification email has been re-sent to:"));
    verificationEmailSent->setFontName(ui::BODY_FACE);
    PleaseActivateLabel->setText(localizedString(
        "veltra_id_account_not_confirmed_message",
        "Please activate your account by clicking the verification link in the email from Veltra."));
    PleaseActivateLabel->setFontName(ui::BODY_FACE);
    // Gets a font but no text: the address has to be set by whoever shows the view.
    verificationEmail->setFontName(ui::BODY_FACE);
    okButton->setImage({"button_ok_down", 0, 0, {0.2f, 0.45f, 0.2f, 1}, {}}, ui::Button::HIGHLIGHTED);
    SUtils::centerFrameInView(*this);
}

} // namespace nbx
