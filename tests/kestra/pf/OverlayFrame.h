#pragma once

#include "framework/Overlay.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Dispatch.h"
#include "img/ImageWriter.h"
#include "io/FileFormat.h"
#include "io/FileOutputStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pf::test {

// A headless GL frame that the registered overlays draw into, read back to look at.
class OverlayFrame {
public:
    OverlayFrame(int width, int height)
        : width(width), height(height), maker(gr::egl::ContextMaker::makeHeadless(width, height)) {}

    // RGBA rows from the top, after the overlays drew at scale pixels per point.
    std::vector<uint8_t> draw(float scale) const {
        framework::Overlay::drawAll(width, height, scale);
        std::vector<uint8_t> rgba(rowBytes() * static_cast<size_t>(height));
        gr::gles2::gl().ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // GL rows run bottom up.
        std::vector<uint8_t> flipped(rgba.size());
        for (int y = 0; y < height; ++y)
            std::copy_n(&rgba[static_cast<size_t>(height - 1 - y) * rowBytes()], rowBytes(),
                        &flipped[static_cast<size_t>(y) * rowBytes()]);
        return flipped;
    }

    std::array<int, 3> at(const std::vector<uint8_t>& rgba, int x, int y) const {
        const uint8_t* p = &rgba[static_cast<size_t>(y) * rowBytes() + static_cast<size_t>(x) * 4];
        return {p[0], p[1], p[2]};
    }

    // An opaque PNG of the frame.
    void capture(const std::vector<uint8_t>& rgba, const std::string& path) const {
        std::vector<uint32_t> argb(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (size_t i = 0; i < argb.size(); ++i)
            argb[i] =
                0xff000000u | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
        io::FileOutputStream out(path);
        img::ImageWriter::write(out, io::FILEFORMAT_PNG, argb.data(), unsigned(width), unsigned(height),
                                SurfaceFormat::A8R8G8B8);
    }

    const int width, height;

private:
    size_t rowBytes() const { return static_cast<size_t>(width) * 4; }

    std::unique_ptr<gr::egl::ContextMaker> maker;
};

} // namespace pf::test
