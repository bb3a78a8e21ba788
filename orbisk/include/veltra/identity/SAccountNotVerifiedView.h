#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"

#include <memory>
#include <vector>

namespace nbx {

// The notice that the account's address is not confirmed yet, built from its layout.
class SAccountNotVerifiedView : public ui::Label {
public:
    const char* className() const override { return "SAccountNotVerifiedView"; }

    // From "SAccountNotVerifiedView_portrait" on a phone with a portrait application, else from
    // "SAccountNotVerifiedView".
    static std::shared_ptr<SAccountNotVerifiedView> accountNotVerifiedView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    std::shared_ptr<ui::Label> verificationEmail;
    std::shared_ptr<ui::Button> okButton;
    std::shared_ptr<ui::Label> PleaseActivateLabel;
    std::shared_ptr<ui::Label> mainLabel;
    std::shared_ptr<ui::Label> verificationEmailSent;
};

} // namespace nbx
