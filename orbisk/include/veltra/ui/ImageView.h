#pragma once

#include "veltra/ui/Image.h"
#include "veltra/ui/View.h"

#include <vector>

namespace nbx::ui {

// An image over its bounds, or a cycle of images played in the frame loop's time.
class ImageView : public View {
public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(const Image& image) : m_image(image) { setUserInteractionEnabled(false); }
    const char* className() const override { return "ImageView"; }

    const Image& image() const { return m_image; }
    void setImage(const Image& image) { m_image = image; }

    void setAnimationImages(std::vector<Image> images) { m_frames = std::move(images); }
    const std::vector<Image>& animationImages() const { return m_frames; }
    // Seconds per cycle; 0 gives each frame a thirtieth of a second.
    void setAnimationDuration(double seconds) { m_duration = seconds; }
    double animationDuration() const { return m_duration; }
    void startAnimating();
    void stopAnimating() { m_animating = false; }
    bool isAnimating() const { return m_animating; }
    // The image drawn now: the animation's current frame while it runs.
    const Image& currentImage() const;

    // The image's size.
    Size sizeThatFits(Size) const override { return m_image.size; }
    void draw(Renderer& renderer) override;

private:
    Image m_image;
    std::vector<Image> m_frames;
    double m_duration = 0;
    bool m_animating = false;
    double m_start = 0;
};

} // namespace nbx::ui
