// The demo game's frame at 1024 x 768 on llvmpipe: a Lua level of 500 or 2,000 dynamic 20 x 20 boxes in
// 40 columns on a static ground, one sprite each, one physics step per frame, 600 frames from the same
// start. Against (a) the same scene on a bare b2World::Step with the sprites through gr::RenderBatcher,
// and (b) LÖVE 11.4 under xvfb-run with the same bodies (bench/demo/love), one filled rectangle each.
// Each reports ms per frame (frame_ms) and the draw calls of a frame (draw_calls); ours and the bare world
// also the benchmark thread's CPU time per frame (cpu_ms), which depends far less than the wall time on how
// the rasteriser's threads get scheduled on a busy machine.

#include "DataPack.h"
#include "DemoBenchSupport.h"
#include "framework/Configuration.h"
#include "game/SheetLoaderJSON.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamerservices/Configuration.h"
#include "gr/RenderBatcher.h"
#include "gr/Shader.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"
#include "kestra/framework/RunProgram.h"
#include "native/ServerTimeStamp.h"
#include "objects/Physics.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using demo_bench::HEIGHT;
using demo_bench::WIDTH;
constexpr int LOVE_FRAMES = 600;
// Ours and the bare world's: fewer under an instruction counter (KESTRA_BENCH_DEMO_FRAMES, for callgrind).
const int FRAMES = [] {
    const char* frames = std::getenv("KESTRA_BENCH_DEMO_FRAMES");
    return frames && std::atoi(frames) > 0 ? std::atoi(frames) : LOVE_FRAMES;
}();
// A hair over the world's 1/30 s step, so that every frame runs exactly one step.
constexpr float FRAME = 1.0f / 30 * 1.0001f;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The benchmark's level of the given boxes over a static ground, as the level chunk (it runs in the
// level table, so it uses no globals).
std::string levelText(int boxes) {
    return "world = { ground = { definition = \"GROUND\", x = 25.6, y = 38 } }\n"
           "for i = 0, " +
           std::to_string(boxes - 1) +
           " do\n"
           "    local column = i % 40\n"
           "    local row = (i - column) / 40\n"
           "    world[\"box\" .. i] = { definition = \"CRATE\", x = 1.2 + column * 1.25, y = 36.9 - row * "
           "1.1 }\n"
           "end\n";
}

// The packed demo bundle copied to a folder of its own, with the benchmark's game logic and levels packed
// under the bundle's data key, and fresh app data and cache folders.
struct BenchBundle {
    BenchBundle() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-demo-bench-XXXXXX").string();
        root = std::string(mkdtemp(pattern.data())) + "/";
        std::filesystem::copy(KESTRA_DEMO_BUNDLE, root + "bundle", std::filesystem::copy_options::recursive);
        io::setBundleRoot(root + "bundle/");
        io::setAppDataRoot(root + "appdata/");
        io::setCacheRoot(root + "cache/");
        std::filesystem::create_directories(root + "appdata");
        const gamelua::KeySettings keys = gamelua::KeySettings::readFromBundle();
        keys.install();
        pack(readFile(std::string(KESTRA_BENCH_DEMO_DIR) + "gamelogic.lua"), "scripts/gamelogic.lua",
             keys.dataKey);
        for (const int boxes : {500, 2000})
            pack(levelText(boxes), "levels/bench" + std::to_string(boxes) + ".lua", keys.dataKey);
    }
    ~BenchBundle() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;

private:
    void pack(const std::string& text, const std::string& path, const std::vector<uint8_t>& key) const {
        const std::vector<uint8_t> packed =
            datapack::packDataFile(std::vector<uint8_t>(text.begin(), text.end()),
                                   std::filesystem::path(path).filename().string(), key);
        writeFile(root + "bundle/" + path, std::string(packed.begin(), packed.end()));
    }
};

using demo_bench::Screen;

void report(benchmark::State& state, const demo_bench::FrameClock& clock, uint64_t drawCalls) {
    state.counters["frame_ms"] = clock.frameMs();
    state.counters["cpu_ms"] = clock.threadCpuMs();
    state.counters["draw_calls"] = double(drawCalls);
}

void BM_DemoGame(benchmark::State& state) {
    const int boxes = int(state.range(0));
    BenchBundle bundle;
    Screen screen;
    gamerservices::Configuration::forget();
    framework::Configuration configuration;
    gamelua::GameApp::configure(configuration, nullptr);
    std::unique_ptr<gamelua::GameApp> app(
        static_cast<gamelua::GameApp*>(gamelua::GameAppFactory(nullptr, screen.context.ptr())));
    demo_bench::FrameClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        app->gameLua->callFunction("startLevel", "levels/bench" + std::to_string(boxes));
        // Effects load and buffers grow outside the timing.
        app->update(screen.context.ptr(), 0);
        gr::gles2::gl().Finish();
        state.ResumeTiming();
        clock.start();
        for (int frame = 0; frame < FRAMES; ++frame) {
            app->update(screen.context.ptr(), FRAME);
            gr::gles2::gl().Finish();
        }
        clock.stop(FRAMES);
    }
    if (app->gameLua->objects.size() != size_t(boxes) + 1) state.SkipWithError("the level did not build");
    report(state, clock, screen.drawCalls);
    // The last frame, for a look at it.
    screen.context->capture("DemoBench-frame-" + std::to_string(boxes) + ".png");
    app.reset();
    ServerTimeStamp::waitForRequests(std::chrono::seconds(10));
}
BENCHMARK(BM_DemoGame)->Arg(500)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same bodies on a bare world (with the game's polygon skin, from the same places in the same order, so
// that both worlds step alike), and the same sprites as quads of one batch.
void BM_BareWorldAndBatcher(benchmark::State& state) {
    const int boxes = int(state.range(0));
    BenchBundle bundle;
    Screen screen;
    gr::Context* context = screen.context.ptr();
    context->setEffectFolder("shaders/gles2");
    lang::Ptr<gr::Shader> shader(context->createShader("shaders/gles2/2d-sprite", 0));
    lang::Ptr<game::SheetLoaderJSON> loader(new game::SheetLoaderJSON);
    lang::Ptr<game::SpriteSheet> sheet(loader->loadSheet(context, "images/demo.json"));
    const game::Sprite* crate = sheet->getSprite("CRATE");
    const game::Sprite* groundSprite = sheet->getSprite("GROUND");
    uint64_t drawCalls = 0;
    demo_bench::FrameClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0, 20));
        std::vector<std::pair<b2Body*, const game::Sprite*>> bodies;
        const auto add = [&](float x, float y, float w, float h, bool dynamic, const game::Sprite* sprite) {
            b2BodyDef def;
            def.type = dynamic ? b2_dynamicBody : b2_staticBody;
            def.position.Set(x, y);
            def.angularDamping = 1;
            b2Body* body = world->CreateBody(&def);
            b2PolygonShape shape;
            shape.SetAsBox(w / 2, h / 2);
            shape.m_radius = physics::POLYGON_SKIN;
            b2FixtureDef fixture;
            fixture.shape = &shape;
            fixture.density = dynamic ? 1 : 0;
            fixture.friction = 0.5f;
            body->CreateFixture(&fixture);
            bodies.push_back({body, sprite});
        };
        add(25.6f, 38, 52, 1, false, groundSprite);
        for (int i = 0; i < boxes; ++i)
            add(float(1.2 + (i % 40) * 1.25), float(36.9 - (i / 40) * 1.1), 1, 1, true, crate);
        state.ResumeTiming();
        clock.start();
        gr::RenderBatcher& batcher = context->getBatcher();
        static const float white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255};
        for (int frame = 0; frame < FRAMES; ++frame) {
            world->Step(1.0f / 30, 10, 10);
            context->clear(0xFF96C8F0, true, true, false);
            for (const auto& [body, sprite] : bodies) {
                const b2Vec2 p = body->GetPosition();
                const float c = std::cos(body->GetAngle()), s = std::sin(body->GetAngle());
                const float hw = float(sprite->getWidth()) / 2, hh = float(sprite->getHeight()) / 2;
                const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
                float positions[12];
                for (int k = 0; k < 4; ++k) {
                    const float x = p.x * 20 + corners[k][0] * c - corners[k][1] * s;
                    const float y = p.y * 20 + corners[k][0] * s + corners[k][1] * c;
                    positions[k * 3] = x * 2 / WIDTH - 1;
                    positions[k * 3 + 1] = 1 - y * 2 / HEIGHT;
                    positions[k * 3 + 2] = 0.001f;
                }
                batcher.add(gr::RenderBatcher::BATCH_IMAGE_QUAD, shader.ptr(), positions,
                            sprite->getTexCoords(), white, sprite->getSheet()->getImage());
            }
            batcher.flush();
            context->present();
            gr::gles2::gl().Finish();
            drawCalls = context->getStatistics().drawCalls;
            context->clearStatistics();
        }
        clock.stop(FRAMES);
    }
    report(state, clock, drawCalls);
    context->capture("BareWorldBench-frame-" + std::to_string(boxes) + ".png");
}
BENCHMARK(BM_BareWorldAndBatcher)->Arg(500)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond);

// LÖVE's own timing of its frames, from one run of the program per iteration. The second argument is the side
// of each box's collision shape in tenths of a pixel: 200 is LÖVE's box of the drawn size, whose skin is a
// tenth of the game's; 236 gives LÖVE's boxes the game's collision size, so that both worlds solve the same
// contacts (the game's 20-pixel box with its skin of 0.1 units collides as a box of 24 pixels).
void BM_Love(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/love") || !std::filesystem::exists("/usr/bin/xvfb-run")) {
        state.SkipWithError("LÖVE or xvfb-run is not installed (apt-get install love xvfb)");
        return;
    }
    const std::string output =
        (std::filesystem::temp_directory_path() / "kestra-demo-bench-love.txt").string();
    double frameMs = 0, drawCalls = 0;
    for (auto _ : state) {
        std::string text;
        const char* path = std::getenv("PATH");
        const char* home = std::getenv("HOME");
        const int status = kestra_test::runProgram({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                                                    "/usr/bin/love", KESTRA_BENCH_DEMO_DIR "love",
                                                    std::to_string(state.range(0)),
                                                    std::to_string(state.range(1) / 10.0)},
                                                   {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                                    std::string("HOME=") + (home ? home : "/tmp")},
                                                   output, text);
        const size_t at = text.find("frame_ms=");
        if (status != 0 || at == std::string::npos) {
            state.SkipWithError(("LÖVE did not run: " + text).c_str());
            return;
        }
        frameMs = std::atof(text.c_str() + at + 9);
        drawCalls = std::atof(text.c_str() + text.find("drawcalls=") + 10);
        state.SetIterationTime(frameMs * LOVE_FRAMES / 1000);
    }
    std::filesystem::remove(output);
    state.counters["frame_ms"] = frameMs;
    state.counters["draw_calls"] = drawCalls;
}
BENCHMARK(BM_Love)
    ->ArgNames({"boxes", "collision_px_x10"})
    ->Args({500, 200})
    ->Args({2000, 200})
    ->Args({500, 236})
    ->Args({2000, 236})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
