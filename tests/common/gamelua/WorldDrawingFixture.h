#pragma once

#include "GameLuaFixture.h"
#include "TestPrimitive.h"
#include "game/CompoSprite.h"
#include "game/CompoSpriteSet.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/Objects.h"
#include "gamelua/WorldDrawing.h"
#include "render/ColorModeDrawing.h"

#include <memory>
#include <string>
#include <vector>

namespace gamelua_test {

// A composite recording context that also records filled and textured rectangles with the draw state
// at each, and how many image blits came before each primitive draw.
class DrawRecorder : public render::test::CompositeContext {
public:
    struct Fill {
        uint32_t colour;
        int x, y, width, height, blend;
        gr::DrawState state;
    };
    struct Textured {
        gr::Image* image;
        gr::Rect source;
        int x, y, width, height;
        gr::DrawState state;
    };
    std::vector<Fill> fills;
    std::vector<Textured> textured;
    std::vector<size_t> blitsBeforeDraw;

    void fillRect(uint32_t colour, int x, int y, int width, int height, int blend) override {
        fills.push_back({colour, x, y, width, height, blend, getDrawState()});
    }
    void drawTexturedRect(gr::Image* image, const gr::Rect& source, int x, int y, int width,
                          int height) override {
        textured.push_back({image, source, x, y, width, height, getDrawState()});
    }
    gr::Primitive* getDynamicPrimitive(int type, const gr::VertexFormat& format, uint64_t vertexCount,
                                       uint64_t indexCount) override {
        auto* primitive = static_cast<gr::test::TestPrimitive*>(
            CompositeContext::getDynamicPrimitive(type, format, vertexCount, indexCount));
        auto record = primitive->onDraw;
        primitive->onDraw = [this, record](gr::test::TestPrimitive& p) {
            blitsBeforeDraw.push_back(blits.size());
            record(p);
        };
        return primitive;
    }
};

// A made GameLua over the recorder with two 64 x 64 sheets ("blocks": "block" 16 x 8 with pivot
// (4, 2); "balls": "ball" 8 x 8 with pivot (4, 4)), a composite "house" of both, a 128 x 128 sheet
// "ground" for textures, a sheet "fx" with the particle sprite "dot", and the colour-mode effects.
class WorldDrawingTest : public GameLuaTest {
protected:
    WorldDrawingTest() { context = recorder.ptr(); }

    void SetUp() override {
        GameLuaTest::SetUp();
        make();
        game::Resources& res = resources->getResources();
        // Sprites first: the resources index a sheet's sprites when it is added.
        auto sheet = [&](const char* name, int size, const char* sprite, int x, int w, int h, float px,
                         float py) {
            lang::Ptr<game::SpriteSheet> s(new game::SpriteSheet(
                new gr::test::RecordingImage(context.ptr(), size, size, &context->blits)));
            if (sprite) s->createSprite(sprite, x, 0, w, h, game::Sprite::UPRIGHT, px, py);
            res.addSpriteSheet(name, s.ptr());
            return s;
        };
        blocks = sheet("blocks", 64, "block", 0, 16, 8, 4, 2);
        balls = sheet("balls", 64, "ball", 16, 8, 8, 4, 4);
        ground = sheet("ground", 128, nullptr, 0, 0, 0, 0, 0);
        fx = sheet("fx", 16, "dot", 0, 4, 4, 2, 2);
        lang::Ptr<game::CompoSprite> house(new game::CompoSprite);
        house->addPart("block", res.getSprite("block"), 0, 0);
        house->addPart("ball", res.getSprite("ball"), 0, -6);
        house->updateBounds();
        lang::Ptr<game::CompoSpriteSet> houses(new game::CompoSpriteSet);
        houses->add("house", house.ptr());
        res.addCompoSpriteSet("houses", houses.ptr());
        setCompositeResources(&res);
        loadCompositeShaders(context.ptr(), "fx");
        world = lua::LuaTable(state.get());
        game->objectsTable.set("world", world);
        run("gamelua.setWorldScale(1)");
    }
    void TearDown() override {
        releaseCompositeShaders();
        world = lua::LuaTable();
        GameLuaTest::TearDown();
    }

    // A non-physical object drawn from the sprite or composite of that name at (x, y) physics units,
    // entered in layer z as the creators enter it.
    GameObject& object(const std::string& name, int z, const std::string& sprite, int collider = 0,
                       float x = 0, float y = 0) {
        auto made = std::make_unique<GameObject>(game->world.get());
        GameObject& o = *made;
        o.name = name;
        o.spriteName = sprite;
        o.colliderType = collider;
        o.x = x, o.y = y;
        o.zOrder = float(z);
        o.toLuaTable(world, false);
        game::Resources& res = resources->getResources();
        o.sprite = res.getSprite(sprite);
        if (!o.sprite) o.compoSprite = res.getCompoSprite(sprite);
        const void* key = o.sprite ? static_cast<const void*>(o.sprite->getSheet())
                                   : static_cast<const void*>(o.compoSprite);
        game->objectsApi->addToZLayer(key, name, z, false);
        game->objects[name] = std::move(made);
        return o;
    }
    // A dynamic box body of density 1 for the object.
    static void giveBody(GameObject& o) {
        o.physical = true;
        o.shapeType = GameObject::SHAPE_BOX;
        o.width = o.height = 1;
        o.density = 1;
        o.createBody();
    }

    // The blits of one sheet's image, in drawing order.
    std::vector<gr::test::RecordedBlit> blitsOf(const lang::Ptr<game::SpriteSheet>& sheet) const {
        std::vector<gr::test::RecordedBlit> out;
        for (const auto& b : context->blits)
            if (b.image == sheet->getImage()) out.push_back(b);
        return out;
    }
    void drawWorld() { run("gamelua.drawGameNative()"); }

    lang::Ptr<DrawRecorder> recorder{new DrawRecorder};
    lang::Ptr<game::SpriteSheet> blocks, balls, ground, fx;
    lua::LuaTable world;
};

} // namespace gamelua_test
