// One frame of the channel's promotion overlay with three elements in the middle of their appear
// animations (two slides and a fade, all on screen), ticked and drawn through the screen stack on the
// headless GL context, against the same three textured quads given straight to the context's render batcher.

#include "FrameCounters.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "glimmo/channel/ChannelPromoView.h"
#include "glimmo/channel/ChannelPromoViewController.h"
#include "glimmo/channel/ChannelPromoViewImpl.h"
#include "gr/Image.h"
#include "gr/RenderBatcher.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "io/Roots.h"
#include "kestra/net/TestServer.h"
#include "lang/event/EventProcessor.h"
#include "veltra/ui/Screen.h"
#include "veltra/ui/ScreenStack.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sizes in pixels. The user interface works at scale 2, so it is told 568 by 320, and the halves
// below come from that.
constexpr int WIDTH = 1136;
constexpr int HEIGHT = 640;
constexpr int SIDE = 128;

// Four bytes per pixel, the fourth always 255 so that the image is opaque. The others hold the low
// byte of i * seed: with seed 3, byte 100 is 300 - 256 = 44.
std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> pixels(SIDE * SIDE * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 4 == 3) ? 255 : uint8_t(i * seed);
    return pixels;
}

// Holds one running promotion overlay for both benchmarks, together with textures made from the
// same pixels as its images. The constructor plays the whole path: encode the images, serve them
// over loopback, add the elements, wait until they are shown and move the animations on.
struct Scene {
    Scene() {
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        maker = gr::egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
        context = gr::gles2::createContext(WIDTH, HEIGHT, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        nbx::ui::ScreenInfo info;
        // {320, 568}, the portrait form of the landscape screen in units of two pixels.
        info.portraitBounds = {HEIGHT / 2, WIDTH / 2};
        info.scale = 2;
        info.orientations = std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_LEFT};
        nbx::ui::Screen::main().setInfo(info);
        nbx::ui::ScreenStack::main().reset();
        nbx::ui::ScreenStack::main().setContext(context.ptr());
        glimmotv::PlatformSettings settings;
        // The same bounds and scale as in the ScreenInfo above; the two have to agree, as each
        // describes the one screen.
        settings.screenWidth = HEIGHT / 2;
        settings.screenHeight = WIDTH / 2;
        settings.screenScale = 2;
        settings.statusBarOrientation = 3;
        glimmotv::setPlatformSettings(settings);

        // The order of the seeds fixes the index: pixels[i] and encoded[i] belong together, and
        // the image is served as "/i.png".
        for (uint8_t seed : {3, 5, 7}) {
            pixels.push_back(pattern(seed));
            io::ByteArrayOutputStream out;
            img::ImageWriter::write(out, io::FILEFORMAT_PNG, pixels.back().data(), SIDE, SIDE,
                                    SurfaceFormat::A8B8G8R8);
            encoded.emplace_back(out.buffer().begin(), out.buffer().end());
        }
        // The pattern captures a single digit as the index, so "/2.png" returns encoded[2]. at()
        // throws for a digit with no image.
        server.server().Get(
            R"(/(\d).png)", [this](const httplib::Request& request, httplib::Response& response) {
                response.set_content(encoded.at(size_t(std::stoi(request.matches[1]))), "image/png");
            });
        // Started only when the encoded images and the route are complete, since the handler reads
        // them while serving requests.
        server.start();

        glimmotv::PromoViewParams main;
        main.name = "mainView";
        // The callback that counts shown is what the waiting loop below depends on.
        view = std::make_unique<glimmotv::ChannelPromoView>(
            main, [] {}, [this](const std::string&) { ++shown; }, [](const std::string&) {}, [] {}, "v", "V",
            "g");
        const char* types[] = {"slide", "slide", "fade"};
        // Halfway, each slide shows part of itself.
        const char* sides[] = {"bottom", "top", ""};
        const char* columns[] = {"left", "", "right"};
        for (int i = 0; i < 3; ++i) {
            glimmotv::PromoViewParams element;
            element.name = std::to_string(i);
            element.normalWidth = element.normalHeight = 0.25f;
            element.positionX = columns[i];
            element.positionY = "bottom";
            // Element i loads image i, which lets the direct benchmark pair elements and textures
            // by number.
            element.mediumResImageUrl = server.url("/" + std::to_string(i) + ".png");
            element.animationType = types[i];
            element.animationDirection = sides[i];
            element.durationSeconds = -1;
            view->addPromoElement(element);
        }
        // Gives up after 20 seconds with an exception, so that a failed load does not hang the
        // run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shown < 3) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the images did not arrive");
            // Zero elapsed time: pending events are handled while the animations get no time to
            // advance, whatever the loading takes.
            lang::event::EventProcessor::updateDefault(0);
            std::this_thread::yield();
        }
        // A quarter second in: the slides halfway, the fade a quarter.
        lang::event::EventProcessor::updateDefault(0.25f);
        for (const auto& p : pixels) {
            lang::Ptr<gr::Image> image(context->createImage(SIDE, SIDE, 0, SurfaceFormat::A8B8G8R8, 0));
            // SIDE * 4 = 512 is the length of one row in bytes.
            image->upload(0, 0, p.data(), SIDE * 4, 0, SIDE, SIDE, SurfaceFormat::A8B8G8R8);
            images.push_back(image);
        }
    }
    // The view goes first, while the server and the context it used are still there. The server
    // stops before the encoded images are destroyed, and the textures are released before the
    // context.
    ~Scene() {
        view.reset();
        server.stop();
        nbx::ui::ScreenStack::main().reset();
        nbx::ui::Screen::main().reset();
        nbx::ui::Screen::main().releaseGraphics();
        images.clear();
        context = nullptr;
    }
    // The live elements inside the view, by reference: their frames and alpha change with each
    // update, and the reference is good only while the view exists.
    const glimmotv::ChannelPromoElements& elements() const {
        return view->impl().controller()->view().elements();
    }
    void finish() {
        context->present();
        gr::gles2::gl().Finish();
    }

    // The first member, so it is destroyed after all the others, the GL context among them.
    std::unique_ptr<gr::egl::ContextMaker> maker;
    lang::Ptr<gr::gles2::GL_Context> context;
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::string> encoded;
    net::test::TestServer server;
    std::unique_ptr<glimmotv::ChannelPromoView> view;
    int shown = 0;
    std::vector<lang::Ptr<gr::Image>> images;
};

Scene& scene() {
    static Scene s;
    return s;
}

// A microsecond of frame time per frame keeps the animations running for the whole measurement.
constexpr float DT = 1e-6f;

void BM_PromoOverlayFrameThroughTheScreenStack(benchmark::State& state) {
    Scene& s = scene();
    s.context->clearStatistics();
    for (auto _ : state) {
        // Both benchmarks make this same update, so its cost is in both times and the difference
        // lies in the drawing.
        lang::event::EventProcessor::updateDefault(DT);
        s.context->clear(0xFF000000, true, false, false);
        // The 2 is the screen scale, from the interface's units to pixels.
        nbx::ui::ScreenStack::main().draw(WIDTH, HEIGHT, 2);
        s.context->flush();
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

void BM_SameQuadsThroughTheBatcher(benchmark::State& state) {
    Scene& s = scene();
    // Shader and draw state are fetched once, outside the loop, as they serve every frame.
    gr::Shader* sprite = s.context->getSpriteShader(true);
    gr::DrawState& draw = s.context->getDrawState();
    // Four corners of two values each: left and right of the v = 0 edge, then left and right of
    // the v = 1 edge. The corners array has three values for each of the same four points and must
    // follow the same order.
    const float texCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    s.context->clearStatistics();
    for (auto _ : state) {
        lang::event::EventProcessor::updateDefault(DT);
        s.context->clear(0xFF000000, true, false, false);
        size_t i = 0;
        // The textures are paired by position through i, so this relies on the elements coming in
        // the order "0", "1", "2" and on there being no more than three.
        for (const auto& [name, element] : s.elements().elements()) {
            const glimmotv::PromoRect& f = element.frame;
            float corners[12];
            draw.alphaFactor = element.alpha;
            // Frames are in interface units, so they are doubled to pixels before being mapped to
            // the viewport.
            draw.mapRect(f.x * 2, f.y * 2, f.width * 2, f.height * 2, s.context->getViewport(), corners);
            s.context->getBatcher().add(gr::RenderBatcher::BATCH_IMAGE_QUAD, sprite, corners, texCoords,
                                        nullptr, s.images[i++].ptr());
        }
        // The draw state belongs to the shared context, so the factor goes back to 1; otherwise
        // later drawing would keep the alpha of the last element.
        draw.alphaFactor = 1;
        s.context->flush();
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

// Wall-clock time, so that waiting for the GL in finish is counted.
BENCHMARK(BM_PromoOverlayFrameThroughTheScreenStack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameQuadsThroughTheBatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
