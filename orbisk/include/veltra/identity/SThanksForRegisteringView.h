#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"

#include <memory>
#include <vector>

namespace nbx {

// The thanks for registering, with the address the verification mail went to.
class SThanksForRegisteringView : public ui::View {
public:
    const char* className() const override { return "SThanksForRegisteringView"; }
    static std::shared_ptr<SThanksForRegisteringView> thanksForRegisteringView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    std::shared_ptr<ui::Label> registrationEmail, emailSentLabel, pleaseActivateLabel, ThanksForRegisteringLabel;
    std::shared_ptr<ui::Button> okButton;
};

} // namespace nbx
