#pragma once

#include "gr/Context.h"

#include <cstdint>

namespace framework {

// Size in pixels.
struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The user-interface idiom of the device the shell stands for; a setting on a desktop.
enum class Idiom { PHONE = 0, PAD = 1 };

// What the shell needs of the window system it runs on: the screen, one GL drawable, the
// refresh timer and the clock. Each front end implements it; everything runs on the main thread.
class Host {
public:
    virtual ~Host() = default;

    // The screen in portrait orientation, in pixels.
    virtual PixelSize getScreenSizeInPortrait() const = 0;
    // Makes the window (hidden) and its GL context current: 8 bits per channel when bits is 32,
    // 5-6-5 otherwise, with a 16-bit depth buffer when asked. Throws gr::GraphicsException.
    virtual void createRenderingContext(int bits, bool depth) = 0;
    virtual void makeCurrent() = 0;
    virtual void showWindow() = 0;
    // Size of the drawable in pixels.
    virtual PixelSize getDrawableSize() const = 0;
    // Pixels per point of the view.
    virtual float getContentScale() const = 0;
    // Shows the finished frame.
    virtual void present() = 0;
    // The view follows the context into a new orientation.
    virtual void rotateView(gr::Context::OrientationType orientation) = 0;
    // The refresh timer: from start the front end calls Shell::updateCallback once every
    // frameInterval display refreshes, until stop.
    virtual void startDisplayLink(int frameInterval) = 0;
    virtual void stopDisplayLink() = 0;
    virtual void enableScreenSaver(bool enable) = 0;
    virtual Idiom getIdiom() const = 0;
    // Monotonic clock in microseconds.
    virtual int64_t nowMicros() = 0;
};

} // namespace framework
