/*
 * Draws a video's elapsed time as a label over a background image, followed by a thin progress bar
 * that takes the rest of the width. The fill is a child of the bar, and its width is the bar's
 * width times the stored progress. Layout therefore places the bar first and then reapplies the
 * progress, so the fill stays right after a resize.
 */
#include "veltra/ads/linux/VideoProgressView.h"

#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/ui/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nbx::ads {

namespace {

// The system's default progress bar is this thick.
const double BAR_HEIGHT = 2;
const ui::Color BAR_TRACK{1, 1, 1, 0.6f};
const ui::Color BAR_TINT{0.33f, 0.33f, 0.33f, 1};

} // namespace

ui::Image bundleImage(const char* name) {
    ui::Image image;
    image.name = name;
    return image;
}

// The image goes first so that the text lands on top of it.
void ImageBackedLabel::draw(ui::Renderer& renderer) {
    renderer.drawImage(m_image, bounds());
    Label::draw(renderer);
}

// The label gets its fixed size here, larger on an iPad; the bar and the fill get their frames
// later, from layoutSubviews and setProgress.
VideoProgressView::VideoProgressView()
    : m_label(std::make_shared<ImageBackedLabel>(bundleImage("ads_progressbar_timer_bg"))),
      m_bar(std::make_shared<ui::View>()), m_fill(std::make_shared<ui::View>()) {
    const bool pad = AdsUtils::interfaceIdiomIsIpad();
    m_label->setTextColor(ui::Color::white());
    m_label->setClipsToBounds(true);
    m_label->setAlignment(ui::TextAlignment::CENTER);
    m_label->setFont({ui::BODY_FACE, pad ? 20.0 : 13.0});
    m_label->setFrame({0, 0, pad ? 60.0 : 40.0, pad ? 36.0 : 24.0});
    m_bar->setBackgroundColor(BAR_TRACK);
    m_bar->setUserInteractionEnabled(false);
    m_fill->setBackgroundColor(BAR_TINT);
    m_bar->addSubview(m_fill);
    addSubview(m_label);
    addSubview(m_bar);
}

void VideoProgressView::layoutSubviews() {
    const double gap = AdsUtils::interfaceIdiomIsIpad() ? 23 : 15;
    const ui::Rect label = m_label->frame();
    const double x = label.maxX() + gap;
    // Off the iPad the label is 40 by 24, so the bar starts at 40 + 15 = 55 and its top is at (24
    // - 2) / 2 = 11, centred on the label. A view narrower than that start gives width 0 rather
    // than a negative one.
    m_bar->setFrame(ui::Rect{x, label.y + (label.height - BAR_HEIGHT) / 2, std::max(0.0, frame().width - x),
                             BAR_HEIGHT}
                        .integral());
    setProgress(m_progress);
}

void VideoProgressView::reset() {
    m_label->setText("");
    setProgress(0);
}

// 75 gives "1:15", 3675 gives "1:01:15", and negative input gives "0:00". Even the largest int
// needs only 12 characters, well within the buffer.
std::string VideoProgressView::formatTime(int seconds) {
    seconds = std::max(seconds, 0);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60 % 60, seconds % 60);
    return text;
}

void VideoProgressView::setElapsedTime(int seconds) {
    m_label->setText(formatTime(seconds));
}

void VideoProgressView::setProgress(float progress) {
    // NaN would pass through std::clamp and spoil the frame, so NaN and both infinities become 0.
    // The value is kept for the next layout pass.
    m_progress = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    const ui::Rect bar = m_bar->bounds();
    m_fill->setFrame({0, 0, bar.width * m_progress, bar.height});
}

} // namespace nbx::ads
