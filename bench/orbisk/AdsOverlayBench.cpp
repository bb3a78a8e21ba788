// One frame of a video ad's overlay (advertisement label, countdown, link button, the slid-in progress
// bar with its time label) presented on the screen stack and drawn as the shell's overlay on the
// headless GL context, against the same quads, images and texts given straight to the context.

#include "FrameCounters.h"
#include "game/SystemFont.h"
#include "gr/Image.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "io/Roots.h"
#include "lang/event/EventProcessor.h"
#include "veltra/ads/linux/AdsVideoOverlay.h"
#include "veltra/ui/Font.h"
#include "veltra/ui/Screen.h"
#include "veltra/ui/ScreenStack.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The frame is landscape, 568 by 320; whatever asks for portrait bounds gets the two values
// swapped.
constexpr int WIDTH = 568;
constexpr int HEIGHT = 320;

using namespace nbx;

// Everything both benchmarks need, set up once: the headless context, an overlay already presented
// on the screen stack, and the images and fonts for drawing the same things by hand. The direct
// benchmark reads its positions from this overlay's views, so both draw to the same layout.
struct Scene {
    Scene() {
        // Set before any font is made, as fontconfig reads this variable when it loads its
        // configuration. The final 1 replaces a value already in the environment, so the machine's
        // own setup does not decide the fonts.
        setenv("FONTCONFIG_FILE", KESTRA_SOURCE_DIR "/tests/kestra/game/fonts.conf", 1);
        // A new GL context starts from default state, so the cache is put back to its initial
        // value before one is made.
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        maker = gr::egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
        context = gr::gles2::createContext(WIDTH, HEIGHT, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        ui::ScreenInfo info;
        // Portrait bounds are {320, 568}; with LANDSCAPE_LEFT as the one orientation the screen
        // becomes 568 by 320 again.
        info.portraitBounds = {HEIGHT, WIDTH};
        info.orientations = std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_LEFT};
        ui::Screen::main().setInfo(info);
        ui::ScreenStack::main().reset();
        ui::ScreenStack::main().setContext(context.ptr());
        auto screen = std::make_shared<ui::ViewController>();
        overlay = std::make_shared<ads::AdsVideoOverlay>();
        overlay->setFrame({0, 0, WIDTH, HEIGHT});
        overlay->layoutIfNeeded();
        overlay->setProperties(R"({"minViewTimeSeconds":5,"showAdsLabel":true})");
        // A video of 30 seconds, then 2 seconds into it. The texts of the direct benchmark follow
        // from these numbers: the countdown shows 5 - 2 = 3 and the time label 30 - 2 = 28
        // seconds, "0:28". Change them together.
        overlay->onStart(30);
        overlay->onUpdate(2, 30);
        overlay->onTap(true);
        screen->view().addSubview(overlay);
        ui::ScreenStack::main().present(ui::ScreenStack::main().root(), screen, false);
        // Thirty steps of 0.05 give 1.5 seconds of frame time, for the animations begun above to
        // run before any frame is measured.
        for (int i = 0; i < 30; ++i) lang::event::EventProcessor::updateDefault(0.05f);
        // The order matters, as BM_SameQuadsImagesAndTextsDirectly picks by index: 0 goes behind
        // the countdown, 1 is the link button, 2 goes behind the time label.
        for (const char* name : {"ads_skip_empty_dim", "ads_gotobutton", "ads_progressbar_timer_bg"})
            images.push_back(context->loadImage(std::string("ui/images/") + name + ".png"));
        // Size 13 draws the time text, 16 the countdown and 14 the advertisement label.
        small = new game::SystemFont(nullptr, ui::BODY_FACE, 13, gr::Color(0xffffffffu), 0, 0, gr::Color(0xffffffffu));
        large = new game::SystemFont(nullptr, ui::BODY_FACE, 16, gr::Color(0xffffffffu), 0, 0, gr::Color(0xffffffffu));
        label = new game::SystemFont(nullptr, ui::BODY_FACE, 14, gr::Color(0xffffffffu), 0, 0, gr::Color(0xffffffffu));
    }
    // The screen stack and the screen let go of their graphics first, then the fonts and images
    // go, and the context is dropped after them, so that it is still there while they are
    // released.
    ~Scene() {
        ui::ScreenStack::main().reset();
        ui::Screen::main().reset();
        ui::Screen::main().releaseGraphics();
        small = large = label = nullptr;
        images.clear();
        context = nullptr;
    }
    // Takes the whole image as the source and stretches it over the rectangle.
    void blit(gr::Image& image, const ui::Rect& r) {
        image.blit(context.ptr(), 0, 0, image.getWidth(), image.getHeight(), float(r.x), float(r.y), float(r.width),
                   float(r.height), nullptr, nullptr);
    }
    void finish() {
        context->present();
        // Waits until the GL has completed the frame, so the drawing itself counts in the
        // iteration and not just the queueing of commands.
        gr::gles2::gl().Finish();
    }

    // Declared first and so destroyed last, after the GL context that was made on top of it.
    std::unique_ptr<gr::egl::ContextMaker> maker;
    lang::Ptr<gr::gles2::GL_Context> context;
    std::shared_ptr<ads::AdsVideoOverlay> overlay;
    std::vector<lang::Ptr<gr::Image>> images;
    lang::Ptr<game::SystemFont> small, large, label;
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_OverlayFrameThroughTheScreenStack(benchmark::State& state) {
    Scene& s = scene();
    // The context is shared with the other benchmark, so its counters start again here and
    // reportFrames sees this run's frames alone.
    s.context->clearStatistics();
    for (auto _ : state) {
        s.context->clear(0xFF000000, true, false, false);
        // Asks for a new layout in each frame, so that the layout pass is part of what is
        // measured.
        ui::Screen::main().root().setNeedsLayout();
        ui::ScreenStack::main().draw(WIDTH, HEIGHT, 1);
        s.context->flush();
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

void BM_SameQuadsImagesAndTextsDirectly(benchmark::State& state) {
    Scene& s = scene();
    const auto& o = *s.overlay;
    const ui::Rect progress = o.progressView().frame();
    // The frames of the label and the bar are relative to the progress view, which is why its x
    // and y are added to them below.
    const ui::Rect time = o.progressView().label().frame();
    const ui::Rect bar = o.progressView().bar().frame();
    s.context->clearStatistics();
    for (auto _ : state) {
        s.context->clear(0xFF000000, true, false, false);
        const ui::Rect ads = o.adsLabel().frame();
        s.context->fillRect(0x80000000, int(ads.x), int(ads.y), int(ads.width), int(ads.height), 1);
        s.label->draw(s.context.ptr(), "ADVERTISEMENT", game::Anchor{}, float(ads.x + 230), float(ads.y + 1), 1, 1);
        s.blit(*s.images[0], o.skipLabel().frame());
        s.large->draw(s.context.ptr(), "3", game::Anchor{}, float(o.skipLabel().frame().x + 6),
                      float(o.skipLabel().frame().y + 1), 1, 1);
        s.blit(*s.images[1], o.linkButton().frame());
        s.blit(*s.images[2], {progress.x + time.x, progress.y + time.y, time.width, time.height});
        s.small->draw(s.context.ptr(), "0:28", game::Anchor{}, float(progress.x + 6), float(progress.y + 4), 1, 1);
        s.context->fillRect(0x99ffffff, int(progress.x + bar.x), int(progress.y + bar.y), int(bar.width),
                            int(bar.height), 1);
        // The played part over the full bar: 2 of 30 seconds is one fifteenth of the width.
        s.context->fillRect(0xff555555, int(progress.x + bar.x), int(progress.y + bar.y), int(bar.width / 15),
                            int(bar.height), 1);
        s.context->flush();
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

// Real time, since a wait in Finish need not show up as CPU time of this thread.
BENCHMARK(BM_OverlayFrameThroughTheScreenStack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameQuadsImagesAndTextsDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
