#pragma once

#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_StateCache.h"
#include "lang/Ptr.h"

#include <filesystem>
#include <memory>
#include <string>

namespace gr::gles2::test {

// A game's screen on a headless GL context: a GL_Context whose effect folder "shaders/gles2" is a copy
// of the engine's effects in the bundle folder.
class HeadlessScreen {
public:
    HeadlessScreen(const std::string& bundle, int width, int height) {
        GL_StateCache::current() = GL_StateCache();
        maker = egl::ContextMaker::makeHeadless(width, height);
        std::filesystem::create_directories(bundle + "shaders/gles2");
        std::filesystem::copy(std::filesystem::path(KESTRA_SOURCE_DIR) / "data/shaders/gles2", bundle + "shaders/gles2",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        context = createContext(width, height, Context::PORTRAIT, [] {}, nullptr);
        context->setEffectFolder("shaders/gles2");
    }
    // The context goes before the GL context it draws on.
    ~HeadlessScreen() { context = nullptr; }
    HeadlessScreen(const HeadlessScreen&) = delete;
    HeadlessScreen& operator=(const HeadlessScreen&) = delete;

    lang::Ptr<GL_Context> context;

private:
    std::unique_ptr<egl::ContextMaker> maker;
};

} // namespace gr::gles2::test
