#pragma once

#include "veltra/ui/Label.h"

namespace nbx {

// A label whose text sits lower in its frame: 10 points (15 on a large screen).
class SLabel : public ui::Label {
public:
    const char* className() const override { return "SLabel"; }
    void drawTextInRect(ui::Renderer& renderer, ui::Rect rect) override;
    // The rectangle the text goes into.
    static ui::Rect textRect(ui::Rect rect);
};

} // namespace nbx
