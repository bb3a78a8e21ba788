// 5,000 sprite components drawn through one camera per frame on the headless GL context, against the
// same sprites under the same world transforms drawn with game::Sprite::draw in a plain loop.

#include "HeadlessSheet.h"
#include "game/SpriteSheet.h"
#include "game/legacy/CameraComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/SpriteComponent.h"
#include "lang/event/EventProcessor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace bench;

constexpr int SPRITES = 5000;

// Builds the scene once in the constructor and takes it down in the destructor. In between,
// frame() redraws it unchanged by either path, so both benchmarks work on the same sprites.
struct Scene : HeadlessSheet {
    Scene() {
        game::Host::setContext(context.ptr());
        sheet = new game::SpriteSheet(image.ptr());
        std::vector<game::Sprite*> cells;
        // Cells are numbered row by row, the remainder giving the column and the quotient the row:
        // with 8 cells to a row, cell 10 would lie in column 2 of row 1.
        for (int cell = 0; cell < CELLS; ++cell)
            cells.push_back(sheet->createSprite("cell" + std::to_string(cell), (cell % (SHEET / CELL)) * CELL,
                                                (cell / (SHEET / CELL)) * CELL, CELL, CELL, 0, CELL / 2.0f,
                                                CELL / 2.0f));

        graphics = new game::GraphicsSystemComponent;
        game::Host::addSystem(game::GraphicsSystemComponent::TYPE_NAME, graphics.get());
        root = new game::Entity("root");
        lang::Ptr<game::Entity> eye(new game::Entity("eye"));
        camera = new game::CameraComponent;
        camera->layers.set({lang::Identifier("ALL_LAYERS")});
        eye->addComponent(camera.get());
        root->addChild(eye.get());
        for (int i = 0; i < SPRITES; ++i) {
            lang::Ptr<game::Entity> e(new game::Entity("s"));
            // Two different strides scatter the sprites. The remainder is at most SCREEN - CELL -
            // 1 before half a cell is added, so a cell centred there stays inside the screen.
            const float x = float((i * 37) % (SCREEN - CELL)) + CELL / 2,
                        y = float((i * 91) % (SCREEN - CELL)) + CELL / 2;
            // The translation is the fourth column; z cycles through 0 to 6, so sprite 9 gets
            // depth 2.
            e->setTransform(
                math::Transform(math::float3x4(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, float(i % 7)), 0));
            lang::Ptr<game::SpriteComponent> component(new game::SpriteComponent);
            component->setSprite(cells[size_t(i) % cells.size()]);
            e->addComponent(component.get());
            root->addChild(e.get());
            entities.push_back(e);
            components.push_back(component);
        }
        lang::event::EventProcessor::getDefault()->update(0);
        game::Host::setRootEntity(root.get());
        // The floor draws what the camera draws, in the camera's order.
        camera->render(context.ptr());
        // The cast is unchecked and holds because sprite components are the only renderables this
        // scene creates.
        for (game::RenderableComponent* r : camera->getRenderables().getEntries())
            order.push_back(static_cast<game::SpriteComponent*>(r));
    }
    ~Scene() {
        // This body runs before the members are released, so the host lets go of the root, systems
        // and cameras while they still exist. The host is reached through static calls, so what
        // stayed in it would carry over into the next Scene.
        game::Host::setRootEntity(nullptr);
        lang::event::EventProcessor::getDefault()->update(0);
        game::Host::getSystems().clear();
        game::Host::getCameras().clear();
        game::Host::setContext(nullptr);
    }

    void frame(bool throughCamera) {
        context->clear(0xFF000000, true, true, false);
        if (throughCamera) {
            camera->render(context.ptr());
        } else {
            for (game::SpriteComponent* c : order)
                c->getSprite()->draw(context.ptr(), c->getEntity()->getWorldTransform(), c->getCorners(),
                                     nullptr, nullptr);
        }
        endFrame();
    }

    lang::Ptr<game::SpriteSheet> sheet;
    lang::Ptr<game::GraphicsSystemComponent> graphics;
    lang::Ptr<game::Entity> root;
    lang::Ptr<game::CameraComponent> camera;
    std::vector<lang::Ptr<game::Entity>> entities;
    std::vector<lang::Ptr<game::SpriteComponent>> components;
    // Plain pointers in the camera's order; the components vector keeps their targets alive.
    std::vector<game::SpriteComponent*> order;
};

void BM_SpriteComponentsThroughCamera(benchmark::State& state) {
    runFrames<Scene>(state, true);
}
void BM_SameSpritesThroughSpriteDraw(benchmark::State& state) {
    runFrames<Scene>(state, false);
}

} // namespace

// Wall time is used because the main thread's CPU time would leave out waiting and work on other
// threads.
BENCHMARK(BM_SpriteComponentsThroughCamera)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameSpritesThroughSpriteDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
