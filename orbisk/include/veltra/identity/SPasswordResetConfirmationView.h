#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"

#include <memory>
#include <vector>

namespace nbx {

// The word that the password-reset mail is on its way.
class SPasswordResetConfirmationView : public ui::View {
public:
    const char* className() const override { return "SPasswordResetConfirmationView"; }
    static std::shared_ptr<SPasswordResetConfirmationView> passwordResetConfirmationView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    std::shared_ptr<ui::Button> okButton;
    std::shared_ptr<ui::Label> mainLabel, infoLabel;
};

} // namespace nbx
