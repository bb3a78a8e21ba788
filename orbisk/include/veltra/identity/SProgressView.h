#pragma once

#include "veltra/ui/ImageView.h"
#include "veltra/ui/Layout.h"

#include <memory>
#include <vector>

namespace nbx {

// The dots that run while the login flow waits.
class SProgressView : public ui::View {
public:
    const char* className() const override { return "SProgressView"; }
    static std::shared_ptr<SProgressView> progressView();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    std::shared_ptr<ui::ImageView> progressImageView;
};

} // namespace nbx
