// Finding sprites by name through the resource manager's index, against a plain hash map of the same
// 10,000 names; and a system-font string drawn from the label pool, against rasterising and uploading
// its label anew each time.

#include "game/LabelPool.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "game/SystemFont.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int NAMES = 10000;

struct Index {
    Index() {
        lang::Ptr<game::SpriteSheet> sheet(new game::SpriteSheet);
        for (int i = 0; i < NAMES; ++i) {
            const std::string name =
                "sprites/level_" + std::to_string(i % 40) + "/sprite_" + std::to_string(i);
            names.push_back(name);
            plain[name] = sheet->createSprite(name, 0, 0, 8, 8, 0, 0.f, 0.f);
        }
        resources.addSpriteSheet("sheet", sheet.ptr());
        std::shuffle(names.begin(), names.end(), std::mt19937(7));
    }

    game::Resources resources{nullptr};
    std::unordered_map<std::string, game::Sprite*> plain;
    std::vector<std::string> names;
};

Index& index() {
    static Index i;
    return i;
}

void SpriteByName_Resources(benchmark::State& state) {
    Index& i = index();
    for (auto _ : state)
        for (const std::string& name : i.names)
            benchmark::DoNotOptimize(i.resources.getSprite(name));
    state.SetItemsProcessed(state.iterations() * NAMES);
}
BENCHMARK(SpriteByName_Resources);

void SpriteByName_UnorderedMap(benchmark::State& state) {
    Index& i = index();
    for (auto _ : state)
        for (const std::string& name : i.names) {
            const auto found = i.plain.find(name);
            benchmark::DoNotOptimize(found == i.plain.end() ? nullptr : found->second);
        }
    state.SetItemsProcessed(state.iterations() * NAMES);
}
BENCHMARK(SpriteByName_UnorderedMap);

struct Screen {
    Screen() {
        setenv("FONTCONFIG_FILE", KESTRA_SOURCE_DIR "/tests/kestra/game/fonts.conf", 1);
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        context = gr::gles2::createContext(256, 256, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        font = new game::SystemFont(context.ptr(), "DejaVuSans", 24, gr::Color(1, 1, 1, 1), 0, 2,
                                    gr::Color(0, 0, 0, 1));
    }

    void draw() {
        font->draw(context.ptr(), "Score: 1234567", game::Anchor(), 10, 10, 1, 1);
        context->flush();
        // Both cases wait for the GPU, so neither leaves its work queued for the other.
        gr::gles2::gl().Finish();
    }

    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(256, 256);
    lang::Ptr<gr::gles2::GL_Context> context;
    lang::Ptr<game::SystemFont> font;
};

Screen& screen() {
    static Screen s;
    return s;
}

void SystemFontDraw_FromPool(benchmark::State& state) {
    Screen& s = screen();
    for (auto _ : state)
        s.draw();
}
BENCHMARK(SystemFontDraw_FromPool);

void SystemFontDraw_Rasterised(benchmark::State& state) {
    Screen& s = screen();
    game::LabelPool& pool = game::LabelPool::getInstance();
    for (auto _ : state) {
        // The font is the pool's only user: giving its use back and taking it again empties the pool.
        pool.release();
        pool.retain();
        s.draw();
    }
}
BENCHMARK(SystemFontDraw_Rasterised);

} // namespace
