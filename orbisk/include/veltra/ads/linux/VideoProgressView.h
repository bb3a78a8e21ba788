#pragma once

#include "veltra/ui/Image.h"
#include "veltra/ui/Label.h"

#include <memory>

namespace nbx::ads {

// The bundle image of that name.
ui::Image bundleImage(const char* name);

// A label drawn over an image of its own, stretched to its frame.
class ImageBackedLabel : public ui::Label {
public:
    explicit ImageBackedLabel(ui::Image image) : m_image(std::move(image)) {}
    void draw(ui::Renderer& renderer) override;

private:
    ui::Image m_image;
};

// The video ad's progress bar: the remaining time in a label and a bar right of it.
class VideoProgressView : public ui::View {
public:
    VideoProgressView();

    void reset();
    // Shown as "m:ss", or "h:mm:ss" from an hour on; negative times count as 0.
    void setElapsedTime(int seconds);
    // 0 to 1.
    void setProgress(float progress);
    float progress() const { return m_progress; }

    const ui::Label& label() const { return *m_label; }
    const ui::View& bar() const { return *m_bar; }
    void layoutSubviews() override;

    static std::string formatTime(int seconds);

private:
    std::shared_ptr<ImageBackedLabel> m_label;
    std::shared_ptr<ui::View> m_bar;
    std::shared_ptr<ui::View> m_fill;
    float m_progress = 0;
};

} // namespace nbx::ads
