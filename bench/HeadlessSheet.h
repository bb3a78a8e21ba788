#pragma once

// What the GL drawing benchmarks share: a headless context with the engine's effects, a patterned
// sheet image of square cells, and the loop that times whole frames.

#include "gr/Image.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"

#include "FrameCounters.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace bench {

constexpr int SCREEN = 512;
constexpr int SHEET = 64;
constexpr int CELL = 16;
constexpr int CELLS = (SHEET / CELL) * (SHEET / CELL);

struct HeadlessSheet {
    HeadlessSheet() {
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        context = gr::gles2::createContext(SCREEN, SCREEN, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        image = context->createImage(SHEET, SHEET, 0, SurfaceFormat::A8B8G8R8, 0);
        std::vector<uint8_t> texels(SHEET * SHEET * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 7);
        image->upload(0, 0, texels.data(), SHEET * 4, 0, SHEET, SHEET, image->getFormat());
    }

    // Presents and waits for the driver, so that wall time is the frame's time.
    void endFrame() {
        context->present();
        gr::gles2::gl().Finish();
    }

    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(SCREEN, SCREEN);
    lang::Ptr<gr::gles2::GL_Context> context;
    lang::Ptr<gr::Image> image;
};

// Times scene.frame(variant) per iteration; the first frame loads effects and grows buffers untimed.
template <class Scene> void runFrames(benchmark::State& state, bool variant) {
    Scene scene;
    scene.frame(variant);
    for (auto _ : state)
        scene.frame(variant);
    reportFrameTime(state);
}

} // namespace bench
