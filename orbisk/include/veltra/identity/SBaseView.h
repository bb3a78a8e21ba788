#pragma once

#include "veltra/ui/View.h"

#include <functional>

namespace nbx {

// A plain view that hands its layout to a block.
class SBaseView : public ui::View {
public:
    SBaseView() = default;
    explicit SBaseView(std::function<void()> handler) : m_handler(std::move(handler)) {}
    const char* className() const override { return "SBaseView"; }

    void layoutSubviews() override {
        ui::View::layoutSubviews();
        if (m_handler) m_handler();
    }

private:
    std::function<void()> m_handler;
};

} // namespace nbx
