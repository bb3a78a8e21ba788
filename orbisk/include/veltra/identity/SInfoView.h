#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/ImageView.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"

#include <memory>
#include <vector>

namespace nbx {

// One help page: a picture and a text, set by the login flow, and the way on.
class SInfoView : public ui::View {
public:
    const char* className() const override { return "SInfoView"; }
    static std::shared_ptr<SInfoView> infoView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    std::shared_ptr<ui::Button> nextButton;
    std::shared_ptr<ui::ImageView> imageView;
    std::shared_ptr<ui::Label> label;
};

} // namespace nbx
