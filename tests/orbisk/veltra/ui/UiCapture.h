#pragma once

#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "io/Roots.h"
#include "lang/Ptr.h"
#include "veltra/ui/Screen.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace nbx::test {

// A headless GL context of the screen's size with the engine's effects, for drawing the screens and
// reading their pixels back. Captures go to the build's "captures" folder, to be looked at.
class UiCanvas {
public:
    UiCanvas(int width, int height) : m_height(height) {
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        m_maker = gr::egl::ContextMaker::makeHeadless(width, height);
        m_effects = io::getBundleRoot() + "shaders/gles2";
        std::filesystem::create_directories(m_effects);
        std::filesystem::copy(std::filesystem::path(KESTRA_SOURCE_DIR) / "data/shaders/gles2", m_effects,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
        context = gr::gles2::createContext(width, height, gr::Context::PORTRAIT, [] {}, nullptr);
        context->setEffectFolder("shaders/gles2");
    }
    ~UiCanvas() {
        ui::Screen::main().releaseGraphics();
        context = nullptr;
    }

    // Clears to a dark backdrop and draws the screen's views.
    void draw(uint32_t backdrop = 0xff202830) {
        context->beginScene();
        context->clear(backdrop, true, false, false);
        ui::Screen::main().draw(context.ptr());
        context->flush();
        context->endScene();
    }
    std::array<int, 4> pixel(int x, int y) const {
        uint8_t rgba[4] = {};
        gr::gles2::gl().ReadPixels(x, m_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
    // How many pixels of the rectangle differ from the backdrop colour at (0, 0) of the capture.
    int inked(int x0, int y0, int w, int h, std::array<int, 4> backdrop) const {
        int count = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const auto p = pixel(x, y);
                if (std::abs(p[0] - backdrop[0]) + std::abs(p[1] - backdrop[1]) + std::abs(p[2] - backdrop[2]) > 24)
                    ++count;
            }
        return count;
    }
    std::string capture(const std::string& name) {
        const std::filesystem::path dir = std::filesystem::path(KESTRA_BINARY_DIR) / "captures";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / (name + ".png")).string();
        context->capture(path);
        return path;
    }

    lang::Ptr<gr::gles2::GL_Context> context;

private:
    int m_height;
    std::unique_ptr<gr::egl::ContextMaker> m_maker;
    std::string m_effects;
};

} // namespace nbx::test
