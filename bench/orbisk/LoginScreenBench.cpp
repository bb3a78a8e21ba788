// A sign-in screen of about 40 views (panel, labels, buttons, text fields, images) laid out and drawn
// per frame through the account screens' view layer on the headless GL context, against the same
// quads and labels given straight to the context's batched drawing and the engine's fonts.

#include "FrameCounters.h"
#include "game/SystemFont.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "io/Roots.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ImageView.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Screen.h"
#include "veltra/ui/TextField.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 480;

using namespace nbx::ui;

// One flat rectangle in screen coordinates, recorded by add() for the direct variant.
struct Quad {
    Rect rect;
    uint32_t argb;
};
struct Text {
    std::string text;
    Point at;
    int size;
};

// Builds the screen in two forms at once: a view tree below Screen::main(), and the flat lists of
// quads and texts that the direct variant replays. add() and label() feed both forms, but the
// texts of buttons and fields are recorded by hand in build(), so a change to one of those has to
// be made twice.
struct Scene {
    Scene() {
        // Fontconfig reads this variable when it loads its configuration, so it has to be set
        // before the font is created.
        setenv("FONTCONFIG_FILE", KESTRA_SOURCE_DIR "/tests/kestra/game/fonts.conf", 1);
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        maker = gr::egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
        context = gr::gles2::createContext(WIDTH, HEIGHT, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        build();
        font = new game::SystemFont(nullptr, BODY_FACE, 14, gr::Color(0xffffffffu), 0, 0, gr::Color(0xffffffffu));
    }
    // The views and their graphics are released while the GL context still exists, then the font
    // and the context go. maker is the first member declared, so it is destroyed last, after this
    // body.
    ~Scene() {
        Screen::main().reset();
        Screen::main().releaseGraphics();
        font = nullptr;
        context = nullptr;
    }

    // The frame on screen is read after addSubview, since it depends on where the parent lies.
    // Parents are added before their children, so replaying the quads in order paints the children
    // on top.
    template <class T> std::shared_ptr<T> add(View& parent, Rect frame, Color background) {
        auto view = std::make_shared<T>();
        view->setFrame(frame);
        view->setBackgroundColor(background);
        parent.addSubview(view);
        quads.push_back({view->frameOnScreen(), background.toARGB()});
        return view;
    }
    void label(View& parent, Rect frame, const std::string& text) {
        auto l = add<Label>(parent, frame, Color::clear());
        // A clear background paints nothing, so the quad that add() has just recorded is taken
        // back. Nothing else may be recorded in between.
        quads.pop_back();
        l->setText(text);
        l->setFont({BODY_FACE, 14});
        l->setTextColor(Color::white());
        texts.push_back({text, l->frameOnScreen().origin(), 14});
    }

    void build() {
        auto panel = add<View>(Screen::main().root(), {10, 40, 300, 400}, {0.1f, 0.2f, 0.35f, 0.95f});
        label(*panel, {20, 10, 260, 24}, "SIGN IN");
        for (int row = 0; row < 2; ++row) {
            // The two rows start at y = 50 and y = 110, in the panel's coordinates.
            const double y = 50 + row * 60;
            add<View>(*panel, {10, y, 10, 40}, Color::white());
            add<View>(*panel, {280, y, 10, 40}, Color::white());
            auto field = add<TextField>(*panel, {20, y, 260, 40}, Color::white());
            field->setPlaceholder(row ? "Password" : "Email");
            texts.push_back({field->placeholder(), {field->frameOnScreen().x + 6, field->frameOnScreen().y + 12}, 14});
            add<Button>(*panel, {240, y + 5, 30, 30}, {0.8f, 0.2f, 0.2f, 1});
            add<View>(*panel, {250, y + 40, 30, 4}, Color::grey());
        }
        auto signIn = add<Button>(*panel, {60, 180, 180, 44}, {0.2f, 0.6f, 0.2f, 1});
        signIn->setTitle("SIGN IN");
        texts.push_back({"SIGN IN", {signIn->frameOnScreen().x + 60, signIn->frameOnScreen().y + 14}, 14});
        label(*panel, {20, 240, 260, 20}, "Forgot your password?");
        label(*panel, {20, 270, 160, 20}, "Don't have an account yet?");
        label(*panel, {180, 270, 100, 20}, " Register now!");
        // Twelve images 24 apart: the last starts at x = 274 and ends at 294, inside the panel's
        // width of 300.
        for (int i = 0; i < 12; ++i)
            add<ImageView>(*panel, {10.0 + i * 24, 310, 20, 20}, {0.3f, 0.3f + 0.05f * float(i), 0.6f, 1});
        // Two rows of four: i = 5 falls in column 1 of row 1, at x = 82 and y = 364.
        for (int i = 0; i < 8; ++i)
            label(*panel, {10.0 + (i % 4) * 72, 340 + (i / 4) * 24.0, 70, 20}, "Item " + std::to_string(i));
        add<Button>(*panel, {266, 4, 30, 30}, {0.5f, 0.5f, 0.5f, 1});
        add<Button>(*panel, {4, 4, 30, 30}, {0.5f, 0.5f, 0.5f, 1});
        Screen::main().root().layoutIfNeeded();
    }

    // Finish blocks until GL has completed the frame, so its drawing counts in the iteration that
    // issued it.
    void finish() {
        context->present();
        gr::gles2::gl().Finish();
    }

    std::unique_ptr<gr::egl::ContextMaker> maker;
    lang::Ptr<gr::gles2::GL_Context> context;
    lang::Ptr<game::SystemFont> font;
    std::vector<Quad> quads;
    std::vector<Text> texts;
};

// Shared by both benchmarks, so the context, the font and the views are made once, outside the
// timed loops.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_SignInScreenThroughViews(benchmark::State& state) {
    Scene& s = scene();
    s.context->clearStatistics();
    for (auto _ : state) {
        s.context->clear(0xFF000000, true, false, false);
        // Marks the layout as stale, so that each frame pays for laying out as well as drawing.
        Screen::main().root().setNeedsLayout();
        Screen::main().draw(s.context.ptr());
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

void BM_SameQuadsAndLabelsDirectly(benchmark::State& state) {
    Scene& s = scene();
    s.context->clearStatistics();
    for (auto _ : state) {
        s.context->clear(0xFF000000, true, false, false);
        for (const Quad& q : s.quads)
            s.context->fillRect(q.argb, int(q.rect.x), int(q.rect.y), int(q.rect.width), int(q.rect.height), 1);
        // Labels follow all the quads, so no later rectangle can cover them.
        for (const Text& t : s.texts)
            s.font->draw(s.context.ptr(), t.text, game::Anchor{}, float(t.at.x), float(t.at.y), 1, 1);
        // Sends out what the batching has collected before the frame is presented.
        s.context->flush();
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

BENCHMARK(BM_SignInScreenThroughViews)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameQuadsAndLabelsDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
