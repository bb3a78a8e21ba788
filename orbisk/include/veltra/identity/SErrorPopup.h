#pragma once

#include "veltra/identity/SLabel.h"
#include "veltra/ui/ImageView.h"

#include <memory>
#include <string>

namespace nbx {

// A speech bubble of one or two lines of white text that hangs below the field it is about.
class SErrorPopup : public ui::ImageView {
public:
    SErrorPopup();
    const char* className() const override { return "SErrorPopup"; }

    void setText(const std::string& text) { m_label->setText(text); }
    const std::string& text() const { return m_label->text(); }
    SLabel& label() { return *m_label; }

    void layoutSubviews() override;
    // The text's size within the bubble's largest box, plus the bubble's margins.
    ui::Size naturalSize() const;
    // Places the bubble below rect, the frame of the field in the same parent.
    void anchorToRect(ui::Rect rect);

private:
    std::shared_ptr<SLabel> m_label;
};

} // namespace nbx
