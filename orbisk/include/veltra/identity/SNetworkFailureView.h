#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/Layout.h"

#include <memory>
#include <vector>

namespace nbx {

// The word that the network failed; its texts and images are the layout's own.
class SNetworkFailureView : public ui::View {
public:
    const char* className() const override { return "SNetworkFailureView"; }
    static std::shared_ptr<SNetworkFailureView> networkFailureView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    std::shared_ptr<ui::Button> backButton;
};

} // namespace nbx
