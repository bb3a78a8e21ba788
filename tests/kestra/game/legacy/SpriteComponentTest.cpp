/*
 * Checks where a sprite component places its quad, which bounds it reports, how it looks up
 * sprites by name and what it finally draws. The fixture builds a sheet with two sprites over a
 * recording image that shares the context's list of blits, so drawing tests can read the corners
 * that arrive there. Placement tests call the component directly, while the drawing test needs it
 * on an entity under the root and a camera to render it.
 */
#include "game/legacy/SpriteComponent.h"
#include "game/SpriteSheet.h"
#include "game/legacy/ResourceScope.h"
#include "kestra/game/legacy/SceneDrawFixture.h"

namespace game {
namespace {

using test::pump;

// Corners run along x first, then y: 0 is min x and min y, 1 is max x and min y, 2 is min x and
// max y, 3 is max x and max y.
struct Corners {
    float x[4], y[4];
};

Corners cornersOf(const SpriteComponent& c) {
    Corners out;
    for (int i = 0; i < 4; ++i)
        out.x[i] = c.getCorners()[i].x, out.y[i] = c.getCorners()[i].y;
    return out;
}

class SpriteComponentTest : public test::GraphicsSceneTest {
protected:
    void SetUp() override {
        GraphicsSceneTest::SetUp();
        Host::setContext(&context);
        sheet = new SpriteSheet(new gr::test::RecordingImage(&context, 64, 64, &context.blits));
        // 10 by 20 with its pivot at (3, 4), so aligned to the pivot it spans x from -3 to 7 and y
        // from -4 to 16.
        tall = sheet->createSprite("tall", 0, 0, 10, 20, 3, 4, Sprite::UPRIGHT);
        // Its height of 5 shows that centring keeps halves: y runs from -2.5 to 2.5.
        odd = sheet->createSprite("odd", 0, 0, 4, 5, 0, 0, Sprite::UPRIGHT);
    }
    // Declared before the sheet so that it is destroyed after it, as the sheet's image was given
    // the address of this context and its blits.
    gr::test::RecordingContext context;
    lang::Ptr<SpriteSheet> sheet;
    Sprite* tall = nullptr;
    Sprite* odd = nullptr;
};

TEST_F(SpriteComponentTest, CornersFollowTheAnchor) {
    struct Case {
        Anchor anchor;
        Sprite* sprite;
        Corners want;
    } cases[] = {
        {{Anchor::VPIVOT, Anchor::HPIVOT}, tall, {{-3, 7, -3, 7}, {-4, -4, 16, 16}}},
        {{Anchor::BASELINE, Anchor::HPIVOT}, tall, {{-3, 7, -3, 7}, {-4, -4, 16, 16}}},
        {{Anchor::TOP, Anchor::LEFT}, tall, {{0, 10, 0, 10}, {0, 0, 20, 20}}},
        {{Anchor::BOTTOM, Anchor::RIGHT}, tall, {{-10, 0, -10, 0}, {-20, -20, 0, 0}}},
        {{Anchor::VCENTER, Anchor::HCENTER}, odd, {{-2, 2, -2, 2}, {-2.5f, -2.5f, 2.5f, 2.5f}}},
        // An unknown vertical value keeps the y values of the sprite before it.
        {{7, Anchor::LEFT}, odd, {{0, 4, 0, 4}, {-2.5f, -2.5f, 2.5f, 2.5f}}},
    };
    // One component serves all cases, so their order matters: the last one expects the y values
    // left by the case before it, while its x values are computed anew.
    SpriteComponent component;
    component.anchor.flags |= Property<Anchor>::NOTIFY;
    for (const Case& c : cases) {
        component.anchor.set(c.anchor);
        component.setSprite(c.sprite);
        const Corners got = cornersOf(component);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got.x[i], c.want.x[i]) << c.anchor.vertical << "/" << c.anchor.horizontal << " " << i;
            EXPECT_EQ(got.y[i], c.want.y[i]) << c.anchor.vertical << "/" << c.anchor.horizontal << " " << i;
        }
    }
}

TEST_F(SpriteComponentTest, BoundsUsePivotAlignmentInWorldSpace) {
    struct Case {
        // The anchor is TOP and LEFT, which would put the centre at (5, 10), but the bounds ignore
        // it. From the pivot, the centre is ((-3 + 7) / 2, (-4 + 16) / 2) = (2, 6) and the half
        // size (5, 10). A scale of 2 doubles both, while the axes keep unit length.
        float scale;
        math::float2 centre, half;
    } cases[] = {{1, {2, 6}, {5, 10}}, {2, {4, 12}, {10, 20}}};
    for (const Case& c : cases) {
        auto e = test::entity("holder");
        e->setTransform(math::Transform::flat(c.scale, 0, 0, c.scale, 0, 0));
        lang::Ptr<SpriteComponent> component(new SpriteComponent);
        component->setEntity(e.get());
        component->anchor.set({Anchor::TOP, Anchor::LEFT});
        component->setSprite(tall);
        math::OBB2D box;
        bool found = false;
        component->getBounds(box, found);
        EXPECT_TRUE(found);
        EXPECT_EQ(box.getCenter(), c.centre);
        EXPECT_EQ(box.halfExtents, c.half);
        EXPECT_EQ(box.getAxisX(), math::float2(1, 0));
        EXPECT_EQ(box.getAxisY(), math::float2(0, 1));
    }
    SpriteComponent empty;
    // Starts with a recognizable centre, because a component without a sprite must leave both the
    // box and the flag as they were.
    math::OBB2D untouched(math::float2x3(1, 0, 7, 0, 1, 8), {1, 1});
    bool found = false;
    empty.getBounds(untouched, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(untouched.getCenter(), math::float2(7, 8));
}

TEST_F(SpriteComponentTest, NamesResolveInTheNearestScopeOnly) {
    auto outer = test::entity("outer");
    auto inner = test::entity("inner");
    lang::Ptr<ResourceScope> far(new ResourceScope), near(new ResourceScope);
    outer->addComponent(far.get());
    inner->addComponent(near.get());
    link(root.get(), outer.get());
    link(outer.get(), inner.get());
    // The search begins at the entity itself and goes up; with no scope on the way, or no entity
    // at all, it gives null.
    EXPECT_EQ(ResourceScope::findNearest(inner.get()), near.get());
    EXPECT_EQ(ResourceScope::findNearest(root.get()), nullptr);
    EXPECT_EQ(ResourceScope::findNearest(nullptr), nullptr);

    lang::Ptr<SpriteComponent> component(new SpriteComponent);
    component->setEntity(inner.get());
    component->sprite.flags |= Property<std::string>::NOTIFY;
    // Neither scope has been given a resource, so the lookup fails: no sprite is set and the
    // property goes back to an empty name.
    component->sprite.set("tall");
    EXPECT_EQ(component->getSprite(), nullptr);
    EXPECT_EQ(component->sprite.get(), "");

    component->setSprite(tall);
    // Setting a sprite directly does not fill in its name.
    EXPECT_EQ(component->sprite.get(), "");
    component->setSprite(nullptr);
    EXPECT_EQ(component->sprite.get(), "");
    EXPECT_EQ(component->getSprite(), nullptr);
}

TEST_F(SpriteComponentTest, DrawsThroughTheWorldTransformAndKeepsItsSheet) {
    auto e = test::entityAt("player", 100, 50);
    lang::Ptr<SpriteComponent> component(new SpriteComponent);
    e->addComponent(component.get());
    link(root.get(), e.get());
    component->setSprite(tall);
    addCamera({"ALL_LAYERS"});
    Host::getCameras().front()->render(&context);
    ASSERT_EQ(context.blits.size(), 1u);
    // Four corners of x, y and z in one flat list. The first is (100 - 3, 50 - 4) = (97, 46) and
    // the last, from element 9 on, is (100 + 7, 50 + 16) = (107, 66).
    const std::vector<float>& c = context.blits[0].corners;
    EXPECT_EQ(std::vector<float>(c.begin(), c.begin() + 3), (std::vector<float>{97, 46, 0}));
    EXPECT_EQ(std::vector<float>(c.begin() + 9, c.end()), (std::vector<float>{107, 66, 0}));
    EXPECT_EQ(context.blits[0].shader, nullptr);

    // The component keeps the sheet of its sprite alive.
    sheet = nullptr;
    // The earlier blit is cleared so that the next one can only come from drawing after the
    // fixture let go of the sheet.
    context.blits.clear();
    Host::getCameras().front()->render(&context);
    EXPECT_EQ(context.blits.size(), 1u);
    component->setSprite(nullptr);
    context.blits.clear();
    Host::getCameras().front()->render(&context);
    // The component is still attached and still visited by the camera, but without a sprite it
    // draws nothing.
    EXPECT_TRUE(context.blits.empty());
}

TEST_F(SpriteComponentTest, DescribesItsSpriteAfterTheRenderableProperties) {
    SpriteComponent component;
    const util::JSON description = component.describeProperties();
    std::vector<std::string> keys;
    for (const auto& m : description.getObject())
        keys.push_back(m.key + "=" + m.value.at("prettyname").getString());
    // The inherited layer and shader come first. The anchor is missing here, although it is a
    // class property with a type of its own.
    EXPECT_EQ(keys, (std::vector<std::string>{"layer=Layer", "shader=Shader", "sprite=Sprite"}));
    EXPECT_EQ(component.getClassProperties().at("anchor").type, std::string("game::Anchor"));
    EXPECT_EQ(component.anchor.get(), (Anchor{Anchor::VPIVOT, Anchor::HPIVOT}));
}

} // namespace
} // namespace game
