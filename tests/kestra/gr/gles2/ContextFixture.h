#pragma once

#include "BundleFolder.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "io/FileFormat.h"
#include "lang/Ptr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gr::gles2::test {

// A headless GL context with a GL_Context over it whose effect folder holds the engine's effects.
class ContextFixture : public ::testing::Test {
protected:
    static constexpr int WIDTH = 64;
    static constexpr int HEIGHT = 48;

    ContextFixture() {
        GL_StateCache::current() = GL_StateCache();
        bundle.copyEngineEffects();
        context = createContext(
            WIDTH, HEIGHT, Context::PORTRAIT, [this] { ++presents; }, nullptr);
        context->setEffectFolder("shaders/gles2");
    }
    ~ContextFixture() override { context = nullptr; }

    // RGBA of the pixel at (x, y), y counted from the top as in drawing.
    std::array<int, 4> pixel(int x, int y) const {
        uint8_t rgba[4] = {};
        gl().ReadPixels(x, HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    // Whether the pixel is within tolerance of each expected component.
    static ::testing::AssertionResult near(const std::array<int, 4>& got, const std::array<int, 4>& want,
                                           int tolerance = 3) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(got[i] - want[i]) > tolerance)
                return ::testing::AssertionFailure()
                       << "got " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
        return ::testing::AssertionSuccess();
    }

    // Writes into the bundle a PNG of w x h whose pixel colours come from colour(x, y).
    void writePNG(const std::string& path, int w, int h,
                  const std::function<std::array<int, 4>(int, int)>& colour) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::array<int, 4> p = colour(x, y);
                rgba.insert(rgba.end(), {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])});
            }
        io::ByteArrayOutputStream png;
        img::ImageWriter::write(png, io::FILEFORMAT_PNG, rgba.data(), unsigned(w), unsigned(h),
                                SurfaceFormat::A8B8G8R8);
        bundle.write(path, std::string(png.buffer().begin(), png.buffer().end()));
    }

    std::unique_ptr<egl::ContextMaker> maker = egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
    BundleFolder bundle;
    int presents = 0;
    lang::Ptr<GL_Context> context;
};

} // namespace gr::gles2::test
