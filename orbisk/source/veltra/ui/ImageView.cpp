/*
 * Draws a still image or, while animating, the frame due at the current frame time, looping
 * through the list.
 */
#include "veltra/ui/ImageView.h"

#include "veltra/ui/Animation.h"
#include "veltra/ui/Renderer.h"

#include <cmath>

namespace nbx::ui {

void ImageView::startAnimating() {
    if (m_frames.empty()) return;
    m_animating = true;
    m_start = frameTime();
}

const Image& ImageView::currentImage() const {
    if (!m_animating || m_frames.empty()) return m_image;
    const double count = double(m_frames.size());
    const double cycle = m_duration > 0 ? m_duration : count / 30;
    // Without a duration frames run at 30 a second: 12 frames take 0.4 s, and at 0.51 s the phase
    // is 0.275, so index 3.
    const double phase = std::fmod(frameTime() - m_start, cycle) / cycle;
    size_t index = size_t(std::floor(phase * count));
    if (index >= m_frames.size()) index = m_frames.size() - 1;
    return m_frames[index];
}

void ImageView::draw(Renderer& renderer) {
    renderer.drawImage(currentImage(), bounds());
}

} // namespace nbx::ui
