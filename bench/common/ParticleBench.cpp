// One frame of particles, stepped and drawn on the headless GL context: 20 effects with 125 particles
// each in both layers through the particle manager, against a flat structure-of-arrays loop doing the
// same arithmetic and the same draws.

#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gr/Image.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"
#include "lua/LuaState.h"
#include "math/Random.h"
#include "particles/GameLuaInterface.h"
#include "particles/Manager.h"
#include "render/ColorModeDrawing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int SCREEN = 512;
constexpr int EFFECTS = 20;
// 20 effects * 2 layers * 125 particles ask for 5,000 in all.
constexpr int PER_LAYER = 125;
constexpr float DT = 1.f / 60;

// The least the particle manager needs from a game: a Lua state, no objects, and constant scores,
// so that nothing depending on them varies between runs.
class Game : public GameLuaInterface {
public:
    lua::LuaState* getLuaState() override { return &state; }
    GameObject* getObject(const std::string&) override { return nullptr; }
    void removeObject(const std::string&) override {}
    void callObjectFunction(const char*, const std::string&) override {}
    int getPerformanceScore() const override { return 2; }
    int getMemoryScore() const override { return 2; }
    lua::LuaState state;
};

struct Scene {
    Scene() {
        // `maker` has a default initialiser, so the headless context already exists when this body
        // starts. The cache is cleared before anything is created on it.
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        context = gr::gles2::createContext(SCREEN, SCREEN, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        loadCompositeShaders(context.ptr(), "shaders/gles2");
        image = context->createImage(16, 16, 0, SurfaceFormat::A8B8G8R8, 0);
        // 16 * 16 pixels of 4 bytes make 1,024 bytes, uploaded with a row pitch of 64.
        std::vector<uint8_t> texels(16 * 16 * 4, 200);
        image->upload(0, 0, texels.data(), 16 * 4, 0, 16, 16, image->getFormat());
        sheet = new game::SpriteSheet(image.ptr());
        // The 8, 8 pivot is the middle of the 16-pixel sprite; the flat loop repeats it as 8 *
        // scale.
        sheet->createSprite("dot", 0, 0, 16, 16, 0, 8.f, 8.f);
        resources = new game::Resources(context.ptr());
        resources->addSpriteSheet("sheet", sheet.ptr());
        setCompositeResources(resources.ptr());
        owner = std::make_unique<Game>();
        Game& game = *owner;
        // The lifetime of 4 and the alpha range from 1 to 0.2 are repeated as constants in
        // BM_FlatArraysFrame, so change them together.
        std::string table = "particleTable = {particles = {";
        for (int i = 0; i < EFFECTS; ++i)
            table +=
                "fx" + std::to_string(i) +
                " = {sprites = {'dot'}, lifeTime = 4, looping = true, alphaBegin = 1, alphaEnd = 0.2, "
                "minScaleBegin = 0.5, maxScaleBegin = 1, minScaleEnd = 1, maxScaleEnd = 2, minAngleVel = -1, "
                "maxAngleVel = 1, emitter_box = {minVelX = -30, maxVelX = 30, minVelY = -30, maxVelY = 30}},";
        table += "}}";
        game.state.doBuffer(table.data(), table.size(), "bench", nullptr);
        manager = std::make_unique<particle::Manager>(&game.state, &game, resources.ptr(), context.ptr());
        manager->onViewportChanged(0, 0, SCREEN, SCREEN);
        for (int i = 0; i < EFFECTS; ++i)
            for (uint32_t layer : {particle::SCREEN, particle::WORLD})
                manager->spawn(layer, "fx" + std::to_string(i), PER_LAYER, true, "", SCREEN / 2, SCREEN / 2,
                               SCREEN * 0.9f, SCREEN * 0.9f, 0);
        // Read after onViewportChanged, so it reflects the viewport set above; the flat loop wraps
        // positions inside it.
        view = manager->getViewRect();
    }
    // The manager holds pointers to the game, its Lua state, the resources and the context, so it
    // goes first. The composite shaders are released here because members, the context among them,
    // are destroyed only after this body.
    ~Scene() {
        manager.reset();
        owner.reset();
        releaseCompositeShaders();
    }
    // Waits until the GPU has finished, so a frame's time includes the drawing and not just the
    // queuing of commands.
    void finish() {
        context->present();
        gr::gles2::gl().Finish();
    }

    // Declared first, so it is created before the other members and outlives them all, the context
    // included.
    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(SCREEN, SCREEN);
    lang::Ptr<gr::Context> context;
    lang::Ptr<gr::Image> image;
    lang::Ptr<game::SpriteSheet> sheet;
    lang::Ptr<game::Resources> resources;
    std::unique_ptr<Game> owner;
    std::unique_ptr<particle::Manager> manager;
    particle::Rect view{};
};

Scene& scene() {
    static Scene s;
    return s;
}

// The same particles as plain arrays.
struct Flat {
    // Flattens definitions, layers and particles into parallel arrays in which one index means one
    // particle, so every push must be made for each particle. Positions are those the manager
    // holds at this moment. The sprite pointers are borrowed and need the Scene alive.
    explicit Flat(const particle::Manager& manager) {
        for (const auto& [name, d] : manager.getDefinitions())
            for (const auto& list : d.particles)
                for (const auto& p : list) {
                    x.push_back(p.x), y.push_back(p.y), vx.push_back(p.velocityX), vy.push_back(p.velocityY);
                    angle.push_back(p.angle), spin.push_back(p.angularVelocity);
                    scaleBegin.push_back(p.scaleBegin), scaleEnd.push_back(p.scaleEnd);
                    scale.push_back(p.scaleX), alpha.push_back(p.alpha), age.push_back(0);
                    sprite.push_back(p.sprite);
                }
    }
    std::vector<float> x, y, vx, vy, angle, spin, scaleBegin, scaleEnd, scale, alpha, age;
    std::vector<game::Sprite*> sprite;
};

void BM_ParticleManagerFrame(benchmark::State& state) {
    Scene& s = scene();
    // No translation and unit scale leave the manager's coordinates unchanged in both layers.
    const float translation[2] = {0, 0}, one[2] = {1, 1};
    for (auto _ : state) {
        s.context->clear(0xFF000000, true, true, false);
        s.manager->step(particle::SCREEN, DT);
        s.manager->step(particle::WORLD, DT);
        // The world layer is drawn first, so the screen layer ends up on top.
        s.manager->draw(s.context.ptr(), particle::WORLD, translation, one, 0);
        s.manager->draw(s.context.ptr(), particle::SCREEN, translation, one, 0);
        s.finish();
    }
    state.counters["particles"] = double(s.manager->countParticles(0) + s.manager->countParticles(1));
}

void BM_FlatArraysFrame(benchmark::State& state) {
    Scene& s = scene();
    // Copied outside the timed loop, so the frames work on arrays that already exist.
    Flat f(*s.manager);
    const particle::Rect v = s.view;
    const float w = v.right - v.left, h = v.bottom - v.top;
    // `middle` is half the lifetime and `alphaMiddle` lies halfway between 1 and 0.2, so the two
    // alpha segments meet without a jump.
    const float lifetime = 4, middle = 2, alphaBegin = 1, alphaMiddle = 0.6f, alphaEnd = 0.2f;
    for (auto _ : state) {
        s.context->clear(0xFF000000, true, true, false);
        const size_t n = f.x.size();
        for (size_t i = 0; i < n; ++i) {
            f.x[i] += f.vx[i] * DT;
            f.y[i] += f.vy[i] * DT;
            f.angle[i] += f.spin[i] * DT;
            f.scale[i] = f.scaleBegin[i] + f.age[i] / lifetime * (f.scaleEnd[i] - f.scaleBegin[i]);
            f.alpha[i] = f.age[i] > middle
                             ? alphaMiddle + (alphaEnd - alphaMiddle) * (f.age[i] - middle) / middle
                             : alphaBegin + (alphaMiddle - alphaBegin) * f.age[i] / middle;
            // Wraps into the half-open range from left to right. With a view from 0 to 512, x =
            // 520 gives 520 - 1 * 512 = 8, and x = -10 gives -10 + 512 = 502; floor, unlike
            // truncation, makes the negative case work, and it also handles a particle several
            // widths away.
            if (f.x[i] < v.left || f.x[i] >= v.right)
                f.x[i] = v.left + (f.x[i] - v.left) - std::floor((f.x[i] - v.left) / w) * w;
            if (f.y[i] < v.top || f.y[i] >= v.bottom)
                f.y[i] = v.top + (f.y[i] - v.top) - std::floor((f.y[i] - v.top) / h) * h;
        }
        // The draw state belongs to the context and is shared by its draws, so each sprite sets
        // the translation, scale, rotation and pivot it relies on.
        gr::DrawState& d = s.context->getDrawState();
        d.alphaFactor = 1;
        for (size_t i = 0; i < n; ++i) {
            d.translation[0] = d.translation[1] = 0;
            d.scale[0] = d.scale[1] = 1;
            d.angle = f.angle[i];
            const float c = std::cos(f.angle[i]), sn = std::sin(f.angle[i]);
            // The rotation must agree with `angle`; an angle of 0 gives 1, 0, 0, 1, the identity.
            d.rotation[0] = c, d.rotation[1] = sn, d.rotation[2] = -sn, d.rotation[3] = c;
            // The pivot scales with the sprite: at scale 0.5 the 8 becomes 4, still its middle.
            d.pivot[0] = d.pivot[1] = 8 * f.scale[i];
            // Alpha goes from the 0 to 1 range to a byte by truncation, so 0.5 becomes 127.
            drawSpriteWithColorMode(f.sprite[i], gr::Color(255, 255, 255, uint8_t(255 * f.alpha[i])), 0,
                                    f.x[i], f.y[i], f.scale[i], f.scale[i]);
        }
        s.finish();
    }
    state.counters["particles"] = double(f.x.size());
}

} // namespace

// Wall-clock time is used because waiting for the GPU in finish() need not show up as CPU time.
// Benchmarks run in registration order by default, so the flat arrays start from the positions the
// manager's frames have left.
BENCHMARK(BM_ParticleManagerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlatArraysFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
