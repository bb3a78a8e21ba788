// One frame of the open cross-promotion shelf (12 icons on 2 pages, dimming, page dots, decorations)
// on the headless GL context, against the same sprites' quads given straight to the context's render
// batcher.

#include "FrameCounters.h"
#include "ShelfCatalogWriter.h"
#include "ShelfImpl.h"
#include "game/BitmapFont.h"
#include "gr/RenderBatcher.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "io/Roots.h"
#include "lang/event/EventProcessor.h"
#include "shelf/VeltraShelf.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace veltrashelf;
using namespace veltrashelf::test;

constexpr int WIDTH = 1024, HEIGHT = 768;

// Ignores placements and events and never calls the callback, so no promotional content reaches
// the shelf from here.
class NoPromoSource : public PromoSource {
public:
    void addPlacement(const std::string&, ContentCallback) override {}
    void trackEvent(const std::string&, int, const std::string&) override {}
};

// The catalog and its files already in the shelf's cache, so its first load reads them from disk.
void writeCache(const std::string& appData) {
    // Passed to the catalog builder as the place for its files. put() keeps only what follows the
    // last slash, so /catalog.json is stored as catalog.json in the cache folder; a path without a
    // slash is kept whole.
    struct Cache {
        std::string folder;
        void put(const std::string& path, const Bytes& bytes) {
            std::ofstream(folder + path.substr(path.rfind('/') + 1), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::string url(const std::string& path) const { return "http://cdn.invalid" + path; }
    } cache{appData + "DiskCache/CrossPromotion/"};
    std::filesystem::create_directories(cache.folder);
    const FixtureCatalog catalog = FixtureCatalog::standard(cache, 12);
    cache.put("/catalog.json", catalog.bytes());
}

struct Scene {
    Scene() {
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        root = (std::filesystem::temp_directory_path() / "kestra-shelf-bench/").string();
        // The folder name is fixed, so leftovers of an earlier run are cleared first. The cache
        // has to be filled before the shelf is created, since the shelf loads from it.
        std::filesystem::remove_all(root);
        writeCache(root);
        io::setAppDataRoot(root);
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        maker = gr::egl::ContextMaker::makeHeadless(WIDTH, HEIGHT);
        context = gr::gles2::createContext(WIDTH, HEIGHT, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        shelf = new VeltraShelf(context.ptr(), nullptr,
                                [](std::shared_ptr<nbx::IdentitySessionBase>) { return std::make_unique<NoPromoSource>(); });
        shelf->setAllowed(true);
        // Each pass pumps the events and the shelf with zero elapsed time until the assets are
        // there. The 20 second limit turns a load that never finishes into an exception instead of
        // a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!shelf->impl().assets) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the cached catalog did not load");
            lang::event::EventProcessor::updateDefault(0);
            shelf->update(0);
            std::this_thread::yield();
        }
        shelf->impl().setState(VeltraShelf::EXPANDED);
        // Puts the panel at its open position directly, so no sliding has to be played out; the
        // update that follows passes no time either.
        shelf->impl().panelX = -400;
        shelf->update(0);
        // Pages count from 0, so a last page of 1 means two pages.
        if (shelf->impl().lastPage != 1) throw std::runtime_error("the icons are not on two pages");
        shelf->draw();
        collectQuads();
    }
    // The shelf goes before the context it draws with, and the event update in between runs while
    // the context still exists. The maker is a member and outlives both, being destroyed after
    // this body.
    ~Scene() {
        shelf = nullptr;
        lang::event::EventProcessor::updateDefault(0);
        context = nullptr;
        std::filesystem::remove_all(root);
    }

    // The image and texture coordinates are borrowed from the shelf's sprites, so a quad is usable
    // only while the shelf's assets live.
    struct Quad {
        gr::Image* image;
        float corners[12];
        const float* texCoords;
    };
    // The sprites of the open panel where the shelf puts them, in screen pixels mapped to the device.
    void collectQuads() {
        const VeltraShelf::Impl& impl = shelf->impl();
        const Assets& a = *impl.assets;
        // The panel's origin is measured from the right screen edge: at scale 1 and panelX = -400,
        // ox is 1024 - 400 = 624.
        const float s = impl.scale, ox = WIDTH + impl.panelX * s, oy = impl.panelY;
        const gr::DrawState screen;
        const auto add = [&](const game::Sprite* sprite, float left, float top, float w, float h) {
            Quad q{sprite->getSheet()->getImage(), {}, sprite->getTexCoords()};
            screen.mapRect(left, top, w, h, context->getViewport(), q.corners);
            quads.push_back(q);
        };
        // Places the sprite so that its pivot lands on (x, y) of the panel. With ox = 624, scale
        // 1, x = 180 and a pivot of 10, the left edge is at 794.
        const auto at = [&](const game::Sprite* sprite, float x, float y) {
            add(sprite, ox + (x - sprite->getPivotX()) * s, oy + (y - sprite->getPivotY()) * s, sprite->getWidth() * s,
                sprite->getHeight() * s);
        };
        at(a.handle, 0, 0);
        at(a.bubble, 0, 0);
        // The count "12" in the bubble.
        const auto* font = dynamic_cast<const game::BitmapFont*>(a.countFont);
        at(font->getGlyph('1'), -30, 12);
        at(font->getGlyph('2'), -22, 12);
        at(a.background, 0, 0);
        // All products are taken, whichever page they are on. Twelve of them give 24 quads, which
        // with the 5 before and the 4 after make 33.
        for (const Product& p : a.products) {
            // Position and size come from the product's own icon sprite, while the image drawn is
            // whatever iconOf() returns, which may be another sprite.
            const game::Sprite* icon = a.findSprite(p.icon, false);
            add(a.iconOf(p), ox + (p.x - icon->getPivotX()) * s, oy + (p.y - icon->getPivotY()) * s,
                icon->getWidth() * s, icon->getHeight() * s);
            at(a.downloadOverlay, p.x, p.y);
        }
        at(a.pageDotSelected, 180, 0);
        at(a.pageDot, 200, 0);
        at(a.findSprite("deco1", false), 0, 0);
        at(a.findSprite("deco2", false), 0, 0);
    }
    void finish() {
        context->present();
        // Waits until GL has completed the frame; without it the timing would cover little more
        // than handing over the commands.
        gr::gles2::gl().Finish();
    }

    std::string root;
    std::unique_ptr<gr::egl::ContextMaker> maker;
    lang::Ptr<gr::gles2::GL_Context> context;
    lang::Ptr<VeltraShelf> shelf;
    std::vector<Quad> quads;
};

// Both benchmarks share this scene, so the costly load happens once and the quads match the shelf
// that is timed.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_OpenShelf(benchmark::State& state) {
    Scene& s = scene();
    // Drops what the scene's setup or an earlier benchmark has counted, so the report covers only
    // the frames below.
    s.context->clearStatistics();
    for (auto _ : state) {
        s.context->clear(0xFF303030, true, false, false);
        s.shelf->draw();
        s.context->flush();
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

void BM_SameSpritesThroughTheBatcher(benchmark::State& state) {
    Scene& s = scene();
    gr::Shader* sprite = s.context->getSpriteShader(true);
    s.context->clearStatistics();
    for (auto _ : state) {
        s.context->clear(0xFF303030, true, false, false);
        // The dimming is not among the collected quads, so it is drawn here, beneath them.
        s.context->fillRect(0x80000000, 0, 0, WIDTH, HEIGHT, 0);
        // Quads go in as collected, which keeps each download overlay above its icon.
        for (const Scene::Quad& q : s.quads)
            s.context->getBatcher().add(gr::RenderBatcher::BATCH_IMAGE_QUAD, sprite, q.corners, q.texCoords, nullptr,
                                        q.image);
        s.context->flush();
        s.finish();
    }
    bench::reportFrames(state, *s.context);
}

// Wall time is used because a software GL driver may draw on its own threads, which the CPU time
// of this thread would miss.
BENCHMARK(BM_OpenShelf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameSpritesThroughTheBatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
