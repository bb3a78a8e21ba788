#include "veltra/identity/SAccountNotVerifiedView.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SUtils.h"
#include "veltra/ui/Layout.h"

namespace nbx {

std::shared_ptr<SAccountNotVerifiedView> SAccountNotVerifiedView::accountNotVerifiedView() {
    SUtils::registerViewClasses();
    auto view = std::make_shared<SAccountNotVerifiedView>();
    ui::loadLayout(*view, SUtils::layoutName("SAccountNotVerifiedView"),
                   {ui::outlet("verificationEmail", view->verificationEmail), ui::outlet("okButton", view->okButton),
                    ui::outlet("PleaseActivateLabel", view->PleaseActivateLabel),
                    ui::outlet("mainLabel", view->mainLabel),
                    ui::outlet("verificationEmailSent", view->verificationEmailSent)});
    view->awakeFromNib();
    return view;
}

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
    verificationEmail->setFontName(ui::BODY_FACE);
    okButton->setImage({"button_ok_down", 0, 0, {0.2f, 0.45f, 0.2f, 1}, {}}, ui::Button::HIGHLIGHTED);
    SUtils::centerFrameInView(*this);
}

} // namespace nbx
