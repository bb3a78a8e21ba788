#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"

#include <memory>
#include <vector>

namespace nbx {

// The word that the account could not be made.
class SRegistrationFailureView : public ui::View {
public:
    const char* className() const override { return "SRegistrationFailureView"; }
    static std::shared_ptr<SRegistrationFailureView> registrationFailureView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    std::shared_ptr<ui::Label> mainLabel, cannotRegisterLabel;
    std::shared_ptr<ui::Button> okButton;
};

} // namespace nbx
