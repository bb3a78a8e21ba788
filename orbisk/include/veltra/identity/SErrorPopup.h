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

    // A hidden bubble added to a screen.
    static std::shared_ptr<SErrorPopup> addHidden(ui::View& screen);
    // The text first, as the bubble sizes itself to it, then the place below the view (the icon the
    // message belongs to), whose frame is taken in this bubble's parent's coordinates.
    void setTextAnchoredAt(const std::string& text, const ui::View& view);

private:
    std::shared_ptr<SLabel> m_label;
};

} // namespace nbx
