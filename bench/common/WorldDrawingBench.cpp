// drawGameNative over 1,000 objects in 10 layers from 4 sheets, against the same 1,000 sprites in the
// same order given straight to the engine's render batcher: draw calls and frame time on the headless
// GL context, and CPU time on a context that batches like the GL one but draws nothing.

#include "FrameCounters.h"
#include "TestPrimitive.h"
#include "data/DataFixture.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/GameLua.h"
#include "gamelua/Objects.h"
#include "gamelua/WorldDrawing.h"
#include "gr/RenderBatcher.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"
#include "lua/LuaState.h"
#include "render/ColorModeDrawing.h"
#include "render/CompositeContext.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int SCREEN = 512;
// SHEET / CELL is 4, so a sheet holds 4 x 4 cells. The sprite loop and the object placement write
// the resulting 4 and 16 as literals, so a change to either size must reach them too.
constexpr int SHEET = 64;
constexpr int CELL = 16;
// Each layer gets 100 objects, 25 from each sheet.
constexpr int OBJECTS = 1000;
constexpr int LAYERS = 10;
constexpr int SHEETS = 4;

// An image whose quads go to the context's batcher in device coordinates, as the GL images do.
class BatchingImage : public gr::test::RecordingImage {
public:
    BatchingImage(gr::Context* context, int w, int h) : RecordingImage(context, w, h), context(context) {}
    void blitQuad(gr::Context*, const float* corners, const float* texCoords, const float* colors,
                  gr::Shader* shader) override {
        // Corners arrive as four x, y, z triples in pixels with y down; device coordinates run
        // from -1 to 1 with y up. At 512 pixels, the point (128, 128) becomes (-0.5, 0.5). Depth
        // passes through unchanged.
        float mapped[12];
        for (int i = 0; i < 4; ++i) {
            mapped[i * 3] = corners[i * 3] * 2 / SCREEN - 1;
            mapped[i * 3 + 1] = 1 - corners[i * 3 + 1] * 2 / SCREEN;
            mapped[i * 3 + 2] = corners[i * 3 + 2];
        }
        context->getBatcher().add(gr::RenderBatcher::BATCH_IMAGE_QUAD, shader, mapped, texCoords, colors,
                                  this);
    }

private:
    // Not owned. blitQuad batches into this context and ignores the one it is passed, so the
    // context must outlive the image's last draw.
    gr::Context* context;
};

// Batches and fills primitives like a real back end, then draws nothing.
class NoOpContext : public render::test::CompositeContext {
public:
    gr::Image* createImage(int width, int height, int, SurfaceFormat, int) override {
        return new BatchingImage(this, width, height);
    }
    gr::Primitive* getDynamicPrimitive(int type, const gr::VertexFormat& format, uint64_t vertexCount,
                                       uint64_t indexCount) override {
        // The caller gets a raw pointer, so the member holds the primitive for it until the next
        // call replaces it.
        primitive = new gr::test::TestPrimitive(type, format, vertexCount, indexCount);
        return primitive.ptr();
    }
    int getWidth() const override { return SCREEN; }
    int getHeight() const override { return SCREEN; }
    const gr::Rect& getViewport() const override { return viewport; }

    lang::Ptr<gr::test::TestPrimitive> primitive;
    gr::Rect viewport{SCREEN, SCREEN};
};

// A GameLua over fresh roots with four 64 x 64 sheets of 16 cells and 1,000 objects placed on the
// screen: layer i % 10, sheet (i / 10) % 4, so that every layer holds every sheet.
struct World {
    explicit World(bool gl) {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable string. Each
        // World gets a folder of its own, which the destructor deletes.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
        dir = std::string(mkdtemp(pattern.data())) + "/";
        std::filesystem::create_directories(dir + "appdata");
        std::filesystem::create_directories(dir + "bundle/shaders");
        std::filesystem::copy(std::filesystem::path(KESTRA_SOURCE_DIR) / "data/shaders/gles2",
                              dir + "bundle/shaders/gles2", std::filesystem::copy_options::recursive);
        io::setAppDataRoot(dir + "appdata/");
        io::setCacheRoot(dir + "cache/");
        data = std::make_unique<common_test::DataRoots>(dir + "bundle/");
        if (gl) {
            // The state cache is shared between Worlds while each GL World makes a new context, so
            // what was recorded for an earlier context must not carry over.
            gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
            maker = gr::egl::ContextMaker::makeHeadless(SCREEN, SCREEN);
            glContext = gr::gles2::createContext(SCREEN, SCREEN, gr::Context::PORTRAIT, nullptr, nullptr);
            glContext->setEffectFolder("shaders/gles2");
            context = glContext.ptr();
        } else {
            noOp = new NoOpContext;
            context = noOp.ptr();
        }
        state = std::make_unique<lua::LuaState>();
        resources = new game::LuaResources(state.get(), context);
        config.scriptPath = config.commonScriptPath = "scripts";
        game = std::make_unique<gamelua::GameLua>(&data->app, resources, state.get(), context, config);
        // This hands out a pointer into resources, which the destructor clears before it lets
        // resources go.
        setCompositeResources(&resources->getResources());
        loadCompositeShaders(context, "shaders/gles2");

        std::vector<uint8_t> texels(SHEET * SHEET * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 7);
        for (int s = 0; s < SHEETS; ++s) {
            lang::Ptr<gr::Image> image(context->createImage(SHEET, SHEET, 0, SurfaceFormat::A8B8G8R8, 0));
            image->upload(0, 0, texels.data(), SHEET * 4, 0, SHEET, SHEET, image->getFormat());
            lang::Ptr<game::SpriteSheet> sheet(new game::SpriteSheet(image.ptr()));
            // Cell 6 sits at x 32, y 16 of its sheet. The pivot is the middle of the cell, so an
            // object's position is the centre of its sprite.
            for (int cell = 0; cell < 16; ++cell)
                sheet->createSprite("s" + std::to_string(s) + "_" + std::to_string(cell), (cell % 4) * CELL,
                                    (cell / 4) * CELL, CELL, CELL, 0, CELL / 2.0f, CELL / 2.0f);
            resources->getResources().addSpriteSheet("sheet" + std::to_string(s), sheet.ptr());
            sheets.push_back(sheet);
        }
        for (int i = 0; i < OBJECTS; ++i) {
            auto o = std::make_unique<GameObject>(game->world.get());
            o->name = "o" + std::to_string(i);
            o->physical = false;
            // The cell changes every 40 objects, once all four sheets have had a full run of ten.
            // Object 57 is in layer 7 and takes sheet 1, cell 1: "s1_1".
            o->sprite = sheets[size_t((i / LAYERS) % SHEETS)]->getSprite(
                "s" + std::to_string((i / LAYERS) % SHEETS) + "_" + std::to_string((i / 40) % 16));
            // The remainder stays below 496 and half a cell is added, so centres fall between 8
            // and 503 pixels and each sprite lies wholly on the screen. Dividing by 20 turns
            // pixels into world units: object 57 has its centre at pixel (133, 235), which is
            // (6.65, 11.75).
            o->x = (float((i * 37) % (SCREEN - CELL)) + CELL / 2) / 20;
            o->y = (float((i * 91) % (SCREEN - CELL)) + CELL / 2) / 20;
            game->objectsApi->addToZLayer(o->sprite->getSheet(), o->name, i % LAYERS, false);
            // std::move is only a cast here; the assignment empties o after o->name has been read
            // for the key.
            game->objects[o->name] = std::move(o);
        }
        // batcherFrame applies no camera scale, so the game's must be 1 for both drawings to have
        // the same size.
        game->cameraScaleX = game->cameraScaleY = 1;
        // The same sprites in the world drawing's order, for the batcher.
        for (const auto& [z, list] : game->zLayers)
            for (const gamelua::zLayerEntry& entry : list)
                order.push_back(game->findObject(entry.name));
    }
    // Tears down users before what they use. The composite shaders and resources go while the
    // context and resources still exist, then the game before the resources and Lua state it was
    // given, and the sheets with their images before the contexts. The maker is destroyed after
    // this body, so it outlasts the GL context. The folder is removed last.
    ~World() {
        releaseCompositeShaders();
        setCompositeResources(nullptr);
        game.reset();
        resources = nullptr;
        state.reset();
        sheets.clear();
        glContext = nullptr;
        noOp = nullptr;
        data.reset();
        std::filesystem::remove_all(dir);
    }

    void endFrame() {
        context->present();
        // Waits until GL has finished drawing, so that the frame's rendering falls inside its own
        // timing. The no-op context has nothing to wait for.
        if (glContext) gr::gles2::gl().Finish();
    }

    void worldFrame() {
        context->clear(0xFF000000, true, true, false);
        game->worldDrawing->drawGameNative();
        endFrame();
    }

    // Skips the game's walk over layers and objects: the order and the sprites are already
    // resolved, leaving only the corner arithmetic and the batcher's own work.
    void batcherFrame() {
        context->clear(0xFF000000, true, true, false);
        gr::RenderBatcher& batcher = context->getBatcher();
        gr::Shader* effect = getSpriteFillShader();
        static const float white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255};
        for (const GameObject* o : order) {
            // Goes from world units to the pixel of the top left corner, then to device
            // coordinates. Object 57 starts at pixel (125, 227), giving left -0.512 and top 0.113;
            // a cell is 32 / 512 = 0.0625 wide and high.
            const float left = (o->x * 20 - CELL / 2) * 2 / SCREEN - 1,
                        top = 1 - (o->y * 20 - CELL / 2) * 2 / SCREEN;
            const float right = left + CELL * 2.f / SCREEN, bottom = top - CELL * 2.f / SCREEN;
            // Corners run top left, top right, bottom left, bottom right, all at the same depth.
            const float positions[12] = {left, top,    0.001f, right, top,    0.001f,
                                         left, bottom, 0.001f, right, bottom, 0.001f};
            batcher.add(gr::RenderBatcher::BATCH_IMAGE_QUAD, effect, positions, o->sprite->getTexCoords(),
                        white, o->sprite->getSheet()->getImage());
        }
        // Sends the quads still waiting in the batcher before the frame is presented.
        batcher.flush();
        endFrame();
    }

    std::string dir;
    std::unique_ptr<common_test::DataRoots> data;
    std::unique_ptr<gr::egl::ContextMaker> maker;
    lang::Ptr<gr::gles2::GL_Context> glContext;
    lang::Ptr<NoOpContext> noOp;
    // Not owned: points to whichever of glContext and noOp the constructor made, while the other
    // stays null.
    gr::Context* context = nullptr;
    std::unique_ptr<lua::LuaState> state;
    lang::Ptr<game::LuaResources> resources;
    gamelua::GameLuaConfig config;
    std::unique_ptr<gamelua::GameLua> game;
    std::vector<lang::Ptr<game::SpriteSheet>> sheets;
    // Pointers to objects owned by game->objects, listed layer by layer. They are good only until
    // the game is reset, and adding or removing objects later would leave the list out of step.
    std::vector<const GameObject*> order;
};

template <class F> void measure(benchmark::State& state, World& world, F frame) {
    frame(); // effects load and buffers grow outside the timing
    // Drops the warm-up frame's counts, so the statistics cover the timed frames alone.
    world.context->clearStatistics();
    for (auto _ : state)
        frame();
    bench::reportFrames(state, *world.context);
    // Batches per frame: 80 batches over 2 iterations report 40. The floor of 1 avoids dividing by
    // zero if no iteration ran.
    state.counters["batches"] = double(world.context->getStatistics().imageBatches) /
                                double(std::max<int64_t>(state.iterations(), 1));
}

void BM_DrawGameNative_GL(benchmark::State& state) {
    // Built outside the timed loop, so the setup of folders, shaders and objects is not measured.
    World world(true);
    measure(state, world, [&] { world.worldFrame(); });
}
void BM_SameSpritesThroughRenderBatcher_GL(benchmark::State& state) {
    World world(true);
    measure(state, world, [&] { world.batcherFrame(); });
}
void BM_DrawGameNative_NoOp(benchmark::State& state) {
    World world(false);
    measure(state, world, [&] { world.worldFrame(); });
}
void BM_SameSpritesThroughRenderBatcher_NoOp(benchmark::State& state) {
    World world(false);
    measure(state, world, [&] { world.batcherFrame(); });
}

// llvmpipe draws on its own threads: on the GL context wall time is the frame time.
BENCHMARK(BM_DrawGameNative_GL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameSpritesThroughRenderBatcher_GL)->Unit(benchmark::kMillisecond)->UseRealTime();
// No rasteriser threads are involved here, so the default CPU time covers the work of batching.
BENCHMARK(BM_DrawGameNative_NoOp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameSpritesThroughRenderBatcher_NoOp)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
