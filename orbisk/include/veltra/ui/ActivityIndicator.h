#pragma once

#include "veltra/ui/View.h"

namespace nbx::ui {

// A white spinner: eight dots round the centre, the brightest moving on a dot an eighth of a second in
// the frame loop's time. Hidden while stopped.
class ActivityIndicator : public View {
public:
    ActivityIndicator();
    const char* className() const override { return "ActivityIndicator"; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    // The brightest dot now, 0 (top) to 7, clockwise.
    int leadingDot() const;

    void draw(Renderer& renderer) override;

private:
    bool m_animating = false;
    double m_start = 0;
};

} // namespace nbx::ui
