/*
 * Checks how the game world is drawn and how script calls change what is drawn. A typical test
 * places objects, runs Lua text against the gamelua table, calls drawWorld and then reads the
 * recorded blits and draws, whose order is the drawing order. Game, context and log come from the
 * fixture and are shared by the steps of one test, so a test that counts the blits of a second
 * drawing clears the list first if the first one filled it. The later tests look mainly at the
 * fields of the game object and at the log after a script call.
 */
#include "WorldDrawingFixture.h"

#include "gamelua/Binding.h"
#include "gamelua/Camera.h"
#include "lua/LuaException.h"
#include "particles/Manager.h"
#include "render/internal/ImageMaskRenderer.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using gamelua_test::WorldDrawingTest;
using Blit = gr::test::RecordedBlit;

// The x of a blit's top-left corner on the screen, whichever way the sprite was drawn.
float leftOf(const Blit& b) {
    // A quad already carries screen corners, while the other kinds carry a position that the
    // recorded state still has to move and scale, translation first. For example x 6 with
    // translation 20 and scale 3 gives (6 + 20) x 3 = 78. A rotation in the state is not applied,
    // so the result holds for unrotated blits.
    return b.kind == Blit::QUAD ? b.corners[0] : (b.x + b.state.translation[0]) * b.state.scale[0];
}
// Corners are stored three floats apiece, so index 3 is the x of the second corner. For the other
// kinds translation drops out and only the scale counts: 16 x 3 = 48.
float widthOf(const Blit& b) {
    return b.kind == Blit::QUAD ? b.corners[3] - b.corners[0] : b.width * b.state.scale[0];
}

// Records the z values the drawing hands to the script hook, so that tests can compare the walk
// over the layers with the blits.
class WorldDrawingOrderTest : public WorldDrawingTest {
protected:
    // The base set-up has to come first, because run needs the game and its Lua state. The hook
    // appends to whatever table gamelua.order holds at that moment, so a test starts a new
    // recording by assigning an empty table.
    void SetUp() override {
        WorldDrawingTest::SetUp();
        run("gamelua.hasExtraZOrderedDraws = true gamelua.order = {}"
            "function gamelua.drawZOrdered(z) table.insert(gamelua.order, z) end");
    }
    // Reads from index 1, where Lua lists begin, up to the first entry that is not a number. The
    // table is fetched anew on each call, since tests replace it between drawings.
    std::vector<int> order() {
        std::vector<int> out;
        const lua::LuaTable list = game->getTable("order");
        for (int i = 1; list.getType(i) == LUA_TNUMBER; ++i)
            out.push_back(list.get<int>(i));
        return out;
    }
};

// Objects are added out of order on purpose. "gone" is erased from the objects while its entry
// stays in layer 3, so layer 3 gives one block and the three blits are ball, block, block for z
// -1, 3 and 5. Layer 9 exists only because the failed move looked it up as the old layer, yet the
// hook is still called for it.
TEST_F(WorldDrawingOrderTest, layersGoInAscendingZOnceEachWithEmptyListsAndGoneObjectsSkipped) {
    object("high", 5, "block");
    object("low", -1, "ball");
    object("middle", 3, "block");
    object("gone", 3, "ball");
    game->objects.erase("gone");
    // A z without a list gets an empty one that is visited too.
    run("gamelua.changeObjectZLayer('nobody', 9, 3)");
    drawWorld();
    EXPECT_EQ(order(), (std::vector<int>{-1, 3, 5, 9}));
    ASSERT_EQ(context->blits.size(), 3u);
    EXPECT_EQ(context->blits[0].image, balls->getImage());
    EXPECT_EQ(context->blits[1].image, blocks->getImage());
    EXPECT_EQ(context->blits[2].image, blocks->getImage());
    // Without the flag no script is called.
    run("gamelua.hasExtraZOrderedDraws = 1 gamelua.order = {}");
    // The flag is now the number 1, which Lua itself would take as true; the drawing accepts only
    // a real boolean.
    drawWorld();
    EXPECT_TRUE(order().empty());
}

// The expected layers fit one rule: the highest z below 5, or the last layer when none is below 5.
// So {-4, 4, 5, 12} gives 4 and {6, 9} gives 9. With no layers at all the pass does not run.
TEST_F(WorldDrawingOrderTest, trajectoryPassRunsOnceBeforeTheObjectsOfItsLayer) {
    struct Case {
        std::vector<int> layers;
        int passLayer; // 0: no pass
    };
    const Case cases[] = {{{1, 3, 7}, 3}, {{6, 9}, 9}, {{2}, 2}, {{}, 0}, {{-4, 4, 5, 12}, 4}};
    int passes = 0;
    std::vector<int> seenBefore;
    size_t blitsBefore = 0;
    gr::DrawState stateAtPass;
    // The callback works on this test's locals by reference, so it may run only while the test
    // body does. It copies what it sees, because the drawing goes on to change the blits and the
    // state afterwards.
    game->worldDrawing->setTrajectoryPass([&] {
        ++passes;
        seenBefore = order();
        blitsBefore = context->blits.size();
        stateAtPass = context->getDrawState();
    });
    run("gamelua.setCameraViewport(-30, -10, 100, 100) gamelua.setWorldScale(2)");
    for (const Case& c : cases) {
        // Objects, layers, blits and the recorded order all start empty for each case; otherwise
        // the blit count taken in the pass would include earlier cases.
        game->objects.clear();
        game->zLayers.clear();
        context->blits.clear();
        run("gamelua.order = {}");
        passes = 0;
        // A leftover rotation in the draw state. The pass must still find angle 0 and an identity
        // rotation, which shows that the drawing resets the state before it calls out.
        context->getDrawState().angle = 1;
        for (int z : c.layers)
            object(std::string("o").append(std::to_string(z)), z, "block");
        drawWorld();
        if (!c.passLayer) {
            EXPECT_EQ(passes, 0);
            continue;
        }
        EXPECT_EQ(passes, 1) << c.passLayer;
        // After the layer's own script drawing, before its objects.
        ASSERT_FALSE(seenBefore.empty());
        // Each layer holds one block, so the number of blits equals the number of layers already
        // finished. For {-4, 4, 5, 12} the hook has seen -4 and 4 by then, and one blit, that of
        // -4, is there.
        EXPECT_EQ(seenBefore.back(), c.passLayer);
        EXPECT_EQ(blitsBefore, seenBefore.size() - 1);
        EXPECT_EQ(stateAtPass.angle, 0);
        EXPECT_EQ(stateAtPass.rotation[0], 1);
        EXPECT_EQ(stateAtPass.rotation[1], 0);
        // The viewport's corner enters the state negated, -30 becoming 30, and unscaled; the scale
        // of 2 is kept beside it.
        EXPECT_EQ(stateAtPass.translation[0], 30);
        EXPECT_EQ(stateAtPass.translation[1], 10);
        EXPECT_EQ(stateAtPass.scale[0], 2);
        EXPECT_EQ(stateAtPass.scale[1], 2);
    }
}

// The hook runs before the objects of its layer. An error at z 2 therefore leaves the block of
// layer 1 drawn and that of layer 2 not, and the exception reaches the caller of drawWorld.
TEST_F(WorldDrawingOrderTest, aScriptErrorInDrawZOrderedEndsTheDrawing) {
    object("a", 1, "block");
    object("b", 2, "block");
    run("function gamelua.drawZOrdered(z) if z == 2 then error('broken layer') end end");
    EXPECT_THROW(drawWorld(), lua::LuaException);
    EXPECT_EQ(context->blits.size(), 1u);
    // A level loaded from the layer's script leaves nothing to walk.
    struct Clearer {
        // Not owned; the binding below keeps the address of this local, so the script may call
        // clearLayers only while the test body runs.
        gamelua::GameLua* game;
        void clear() { game->zLayers.clear(); }
    } clearer{game.get()};
    gamelua::setMethod(*game, "clearLayers", &clearer, &Clearer::clear);
    run("function gamelua.drawZOrdered(z) gamelua.clearLayers() end");
    context->blits.clear();
    // The first call of the hook empties the layers while the drawing is walking them. The walk
    // has to notice this before it goes on to the layer's objects, or it would use entries that no
    // longer exist.
    drawWorld();
    EXPECT_TRUE(context->blits.empty());
}

// Adds one simple particle type and a plain camera, so that a particle's place on the screen tells
// which spawn it came from.
class WorldDrawingParticlesTest : public WorldDrawingTest {
protected:
    // Birth positions are not randomised and the camera sits at 0, 0 with scale 1, so a particle
    // spawned at x 20 is also found at 20. The lifetime of 5 is far longer than the step the test
    // takes.
    void SetUp() override {
        WorldDrawingTest::SetUp();
        run("particleTable = {particles = {solid = {sprites = {'dot'}, lifeTime = 5,"
            "  randomizeBirthPosition = false, emitter_box = {}}}}");
        run("gamelua.setCameraViewport(0, 0, 100, 100) gamelua.setWorldScale(1)");
    }
    // The id ties the particle to an emitter of that name; an empty one belongs to no emitter.
    // Only x varies between calls, which makes it the mark by which sequence tells the particles
    // apart.
    void spawn(const std::string& id, float x) {
        game->particles->spawn(particle::WORLD, "solid", 1, true, id, x, 10, 0, 0, 0);
    }
    // Where each particle was drawn, by its left edge, in drawing order, and the other blits as -1.
    std::vector<float> sequence() const {
        // Particles are recognised by the image of the fx sheet. Rounding takes out small
        // differences in the edge, and -1 cannot be mistaken for a particle because none is
        // spawned there.
        std::vector<float> out;
        for (const auto& b : context->blits)
            out.push_back(b.image == fx->getImage() ? std::round(leftOf(b)) : -1);
        return out;
    }
};

// The particle at 60 must not show up anywhere: its emitter entry names an object and is passed
// over, and that object asks for no particles. Layer 3 has a number where a list of emitters is
// expected, which the drawing has to get past.
TEST_F(WorldDrawingParticlesTest, freeEmittersObjectEmittersAndTheRestInTheirPlaces) {
    GameObject& emitting = object("emitting", 2, "block", 0, 1, 1);
    emitting.luaTable.set("emitterParticle", "solid");
    emitting.setScale(2, 2);
    object("quiet", 2, "block", 0, 1, 1);
    // Emitters naming objects are left to their objects; "quiet" has no emitterParticle.
    run("gamelua.particleEmitters = {[2] = {{name = 'free', scaleX = 1, scaleY = 1, additive = true},"
        " {name = 'quiet', scaleX = 1, scaleY = 1}, {name = 'emitting', scaleX = 1, scaleY = 1}}, [3] = 5}");
    spawn("free", 20);
    spawn("emitting", 40);
    spawn("quiet", 60);
    spawn("", 80);
    game->particles->step(particle::WORLD, 0.01f);
    drawWorld();
    // Layer 2's free emitter, then its entries newest first: quiet's block, emitting's own particles and
    // its block; the particles of no id come last. Particles are told apart by where they were born.
    const std::vector<float> s = sequence();
    EXPECT_EQ(s, (std::vector<float>{20, -1, 40, -1, 80}));
    // Stops here if the count is off, since the checks below index the blits by their place in the
    // sequence: 0 is the free emitter's particle and 2 is the one of the scaled object.
    ASSERT_EQ(s.size(), 5u);
    // The object's emitter scale is the object's scale.
    EXPECT_FLOAT_EQ(widthOf(context->blits[2]), 2 * widthOf(context->blits[0]));
    // The additive free emitter draws with the additive effect.
    ASSERT_NE(context->blits[0].shader, nullptr);
    EXPECT_EQ(context->blits[0].shader->getName(), "composite-additiveBlending");
}

// m1 and m2 share the ground texture and m3 uses fx, so three textured objects make two draws. n1
// and heavy are sprites of the same layer and come before both draws, while n2 in layer 2 comes
// after them.
TEST_F(WorldDrawingTest, maskedTexturesFollowTheirLayersObjectsInOneBatchPerTexture) {
    auto masked = [&](const std::string& name, int z, gr::Image* texture, float x) {
        GameObject& o = object(name, z, "block", 0, x, 1);
        o.textureImage = texture;
        return &o;
    };
    masked("m1", 1, ground->getImage(), 1);
    object("n1", 1, "ball", 0, 2, 1);
    masked("m2", 1, ground->getImage(), 3);
    masked("m3", 1, fx->getImage(), 2);
    // A dynamic body with mass draws its sprite, not its texture.
    GameObject* heavy = masked("heavy", 1, ground->getImage(), 2);
    giveBody(*heavy);
    object("n2", 2, "ball", 0, 1, 2);
    drawWorld();
    ASSERT_EQ(context->draws.size(), 2u);
    // One entry per draw, giving the number of blits already made: the two sprites of layer 1
    // precede both batches.
    EXPECT_EQ(recorder->blitsBeforeDraw, (std::vector<size_t>{2, 2}));
    EXPECT_EQ(context->blits.size(), 3u);
    // Three textured objects at six vertices each, or two triangles, make 18. Only the sum is
    // checked, so the order of the two textures is left open.
    EXPECT_EQ(context->draws[0].vertexCount + context->draws[1].vertexCount, 18u);
    // The batches must be emptied once drawn, or the next layer would draw them again.
    EXPECT_EQ(game->imageMaskRenderer->getBatchCount(), 0u);
}

// The two objects stand at the same place and differ in the fourth argument, which is 1 for the
// projectile. Doubling the scale alone would move it, so the position and the translation are
// halved to make up for it: (10 + 20) x 3 = 90, the same as (20 + 40) x 1.5.
TEST_F(WorldDrawingTest, projectilesLandWhereOthersDoAtTwiceTheSize) {
    run("gamelua.setCameraViewport(-40, 0, 100, 100) gamelua.setWorldScale(1.5)");
    object("plain", 1, "block", 0, 1, 0);
    object("projectile", 2, "block", 1, 1, 0);
    drawWorld();
    ASSERT_EQ(context->blits.size(), 2u);
    const Blit &plain = context->blits[0], &projectile = context->blits[1];
    // The pivot lands at (20 + 40) x 1.5 = 90 for both.
    EXPECT_FLOAT_EQ(leftOf(plain), 90 - 4 * 1.5f);
    EXPECT_FLOAT_EQ(widthOf(plain), 16 * 1.5f);
    // The pivot lies 4 pixels inside the sprite and grows with it, so the left edge is 90 - 12 =
    // 78, against 90 - 6 = 84 for the plain block.
    EXPECT_FLOAT_EQ(leftOf(projectile), 90 - 4 * 3.0f);
    EXPECT_FLOAT_EQ(widthOf(projectile), 16 * 3.0f);
    EXPECT_EQ(projectile.state.translation[0], 20);
    EXPECT_EQ(projectile.state.scale[0], 3);
}

// The phase acts as a direction: 0 shifts the two copies by 5 to either side along x, and a
// quarter turn shifts them along y. The ghost's own angle of 1 must not show in its blits.
TEST_F(WorldDrawingTest, passThroughObjectsDrawTwiceAlongTheirPhase) {
    GameObject& ghost = object("ghost", 1, "block", 6, 2, 1);
    ghost.wobblePhase = 0;
    ghost.angle = 1;
    GameObject& house = object("house", 2, "house", 6, 2, 1);
    house.wobblePhase = float(M_PI / 2);
    drawWorld();
    const auto ghostBlits = blitsOf(blocks);
    ASSERT_EQ(ghostBlits.size(), 4u); // two of the ghost, two of the house's block
    // Unrotated, at the pivot anchor: 40 - 5 and 40 + 5, less the pivot.
    EXPECT_FLOAT_EQ(leftOf(ghostBlits[0]), 35 - 4);
    EXPECT_FLOAT_EQ(leftOf(ghostBlits[1]), 45 - 4);
    EXPECT_EQ(ghostBlits[0].state.angle, 0);
    // The composite moves along y: both of its parts twice.
    EXPECT_EQ(context->blits.size(), 6u);
}

// Five ways to draw nothing at first: an invisible object, an invisible one with an animation
// whose tag is missing, an animation for an object that does not exist, an editor object (fourth
// argument 8) outside the editor, and an object whose sprite is unknown.
TEST_F(WorldDrawingTest, visibilityFlashAnimationsAndEditorObjects) {
    GameObject& hidden = object("hidden", 1, "block");
    hidden.visible = false;
    GameObject& animated = object("animated", 1, "block");
    animated.visible = false;
    run("gamelua.addFlashAnimation('animated', 'waving') gamelua.addFlashAnimation('nobody', 'x')");
    object("editor", 1, "block", 8);
    object("bare", 1, "nothing");
    drawWorld();
    // The invisible object with a tag is drawn as its animation (which has no such tag here).
    EXPECT_TRUE(log.has(lang::log::ERROR, "FlashAnimation::draw( waving ) - Tag 'waving' doesn't exist."));
    EXPECT_TRUE(context->blits.empty());
    // Editing lets the editor object through, and the others still add no blit.
    game->editing = true;
    drawWorld();
    EXPECT_EQ(context->blits.size(), 1u);
}

// The house is made of one block and one ball. Its parts turn about the origin of the composite,
// not about their own pivots, which is why the recorded pivot is compared with getOriginX.
TEST_F(WorldDrawingTest, compositesDrawTheirPartsUnlessColourised) {
    GameObject& house = object("house", 1, "house", 0, 1, 1);
    drawWorld();
    EXPECT_EQ(blitsOf(blocks).size(), 1u);
    EXPECT_EQ(blitsOf(balls).size(), 1u);
    EXPECT_EQ(context->blits[0].state.pivot[0], float(house.compoSprite->getOriginX()));
    // The first drawing left two blits, which would hide whether the colourised house draws any.
    context->blits.clear();
    house.colorized = true;
    drawWorld();
    EXPECT_TRUE(context->blits.empty());
}

// Colour mode 1 selects the colorize effect. The scale applies per axis to the pivot as well as to
// the size: the pivot of 4, 2 becomes 8, 1 and the width of 16 becomes 32.
TEST_F(WorldDrawingTest, colourModesAndScalesReachTheSprite) {
    GameObject& o = object("tinted", 1, "block", 0, 1, 1);
    o.colorMode = 1;
    o.setScale(2, 0.5f);
    drawWorld();
    ASSERT_EQ(context->blits.size(), 1u);
    EXPECT_EQ(context->blits[0].shader->getName(), "composite-colorize");
    EXPECT_EQ(context->blits[0].state.pivot[0], 8);
    EXPECT_EQ(context->blits[0].state.pivot[1], 1);
    EXPECT_FLOAT_EQ(widthOf(context->blits[0]), 32);
}

// In Lua 0/0 is NaN and 1/0 is infinity, so scripts can easily pass such values. The setters must
// turn them down, and the drawing must leave out objects whose fields hold them.
TEST_F(WorldDrawingTest, valuesThatAreNotFiniteDrawNothingWrongly) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    run("gamelua.setCameraViewport(-10, -20, 100, 100) gamelua.setWorldScale(2)");
    run("gamelua.setCameraViewport(0/0, 0, 100, 100) gamelua.setCameraViewport(0, 1/0, 100, 100)"
        "gamelua.setWorldScale(0/0) gamelua.setWorldScale(-1/0)");
    // One bad value rejects the whole call. The first bad viewport has a valid 0 for y, yet
    // cameraY stays 20; the second has a valid 0 for x, yet cameraX stays 10.
    EXPECT_EQ(game->cameraX, 10);
    EXPECT_EQ(game->cameraY, 20);
    EXPECT_EQ(game->cameraScaleX, 2);
    object("scaled", 1, "block");
    run("gamelua.setScale('scaled', 0/0, 1) gamelua.setScale('scaled', 1, 1/0)");
    EXPECT_EQ(game->findObject("scaled")->getScale(), std::make_pair(1.f, 1.f));
    // These fields are written directly, past the checks of the setters, so the drawing itself has
    // to cope with them.
    object("lost", 1, "block").x = nan;
    object("spun", 1, "block").angle = inf;
    GameObject& huge = object("huge", 1, "block");
    huge.scaleX = inf;
    drawWorld();
    // Four objects are in the layer, but only one blit may come out.
    ASSERT_EQ(context->blits.size(), 1u);
    for (float c : context->blits[0].corners)
        EXPECT_TRUE(std::isfinite(c));
}

// Appearance and world settings.

TEST_F(WorldDrawingTest, changeObjectZLayerMovesTheEntryByItsKey) {
    // A known count set by hand, so that the check further down can show that moving an object
    // between layers does not change it.
    run("gamelua.objects.objectCount = 3");
    object("a", 1, "block");
    object("b", 2, "ball");
    object("c", 2, "block");
    // Held across the later moves, so it relies on the container leaving this list in place when
    // other layers are added.
    const auto& two = game->zLayers[2];
    run("gamelua.changeObjectZLayer('a', 1, 2.7)");
    EXPECT_TRUE(game->zLayers[1].empty());
    ASSERT_EQ(two.size(), 3u);
    // Equal keys stand together, the newest first.
    std::vector<std::string> names;
    for (const auto& e : two)
        names.push_back(e.name);
    // Entries are sorted by the address of their sheet, the higher one first, and addresses differ
    // from run to run. With balls below blocks, the two blocks a and c lead and b follows.
    // std::less is used because it orders unrelated pointers reliably, which a plain < does not
    // promise.
    const bool blocksFirst = std::less<const void*>()(balls.ptr(), blocks.ptr());
    EXPECT_EQ(names, blocksFirst ? (std::vector<std::string>{"a", "c", "b"})
                                 : (std::vector<std::string>{"b", "a", "c"}));
    // The target 2.7 was cut to the whole number 2, and the object's own field follows the list.
    EXPECT_EQ(game->findObject("a")->zOrder, 2);
    EXPECT_EQ(game->objectsTable.get<int>("objectCount"), 3);
    // No entry of that name in the old list: nothing moves.
    run("gamelua.changeObjectZLayer('a', 1, 4)");
    // Looked up with count, because indexing would create the layer. A move that finds nothing
    // must not leave an empty target list behind.
    EXPECT_EQ(game->zLayers.count(4), 0u);
    // An entry whose object is gone goes with the move.
    game->objects.erase("b");
    run("gamelua.changeObjectZLayer('b', 2, 5)");
    // The entry of b has left its old list without being added to the new one. Indexing layer 5
    // may itself create the list, so the next check only shows that nothing was put into it.
    EXPECT_EQ(two.size(), 2u);
    EXPECT_TRUE(game->zLayers[5].empty());
}

// Follows objects from the script's creating functions through drawing, a change of layer and
// removal, instead of placing them with the fixture's helper.
TEST_F(WorldDrawingTest, objectsOfTheCreatorsDrawMoveAndGo) {
    run("gamelua.objects.dynamic = {} gamelua.objects.joints = {}"
        "gamelua.createNonPhysical('deco', 'ball', 1, 1, 1, 1, 2)"
        "gamelua.createBox('crate', 'block', 2, 1, 1, 1, 0, 0, 0, true, false, 2)"
        "gamelua.createBox('heavy', 'block', 3, 1, 1, 1, 1, 0, 0, true, false, 2)"
        "gamelua.setTexture('crate', 'ground', 'STILL', {}) gamelua.setTexture('heavy', 'ground', 'STILL', "
        "{})"
        "gamelua.changeObjectZLayer('deco', 2, 5)");
    // Read here and compared after the removal, so that the test depends on the difference and not
    // on how the creators count.
    const double count = game->objectsTable.get<double>("objectCount");
    drawWorld();
    // The static crate is drawn through its texture, the heavy box as its sprite, the decoration last.
    ASSERT_EQ(context->draws.size(), 1u);
    // The heavy box, a sprite, is drawn before the batched texture of the crate, although both are
    // in layer 2.
    EXPECT_EQ(recorder->blitsBeforeDraw[0], 1u);
    ASSERT_EQ(context->blits.size(), 2u);
    EXPECT_EQ(context->blits[1].image, balls->getImage());
    run("gamelua.removeObject('deco')");
    context->blits.clear();
    drawWorld();
    // Only the heavy box is left as a blit; the crate goes through a draw and is not counted here.
    EXPECT_EQ(context->blits.size(), 1u);
    EXPECT_EQ(game->objectsTable.get<double>("objectCount"), count - 1);
}

// An object has either a sprite or a composite, and each successful setSprite clears the other.
// The script table in objects.world gets the new name too.
TEST_F(WorldDrawingTest, setSpriteChoosesSpriteOrCompositeAndWarns) {
    GameObject& o = object("o", 1, "block");
    // The sort key of the layer entry. Changing the sprite leaves it as it was, so the object
    // keeps its place within the layer.
    const void* key = game->zLayers[1][0].key;
    run("gamelua.setSprite('o', 'house')");
    EXPECT_EQ(o.sprite, nullptr);
    EXPECT_EQ(o.compoSprite, resources->getResources().getCompoSprite("house"));
    EXPECT_EQ(world.getTable("o").get<std::string>("sprite"), "house");
    EXPECT_EQ(game->zLayers[1][0].key, key);
    run("gamelua.setSprite('o', 'ball')");
    EXPECT_EQ(o.sprite, resources->getResources().getSprite("ball"));
    EXPECT_EQ(o.compoSprite, nullptr);
    run("gamelua.setSprite('o', 'unknown')");
    EXPECT_TRUE(log.has(lang::log::WARNING, "Sprite unknown not found for game object o"));
    EXPECT_EQ(o.sprite, nullptr);
    run("gamelua.setSprite('o', '')");
    EXPECT_EQ(log.count("Sprite  not found for game object o"), 0);
    // This name has a table in objects.world but no game object, which is only worth a warning; a
    // name without the table is a script error.
    world.set("ghost", lua::LuaTable(state.get()));
    run("gamelua.setSprite('ghost', 'ball')");
    EXPECT_TRUE(log.has(lang::log::WARNING, "Object ghost missing when trying to setSprite"));
    // Without a table in objects.world nothing changes but the script error.
    EXPECT_THROW(run("gamelua.setSprite('nobody', 'ball')"), lua::LuaException);
}

// Each mode reads its own settings from the table: flow the speeds, oscillation the frequencies
// and amplitudes. The modes appear in textureMotion as 0 for still, 1 for flow and 2 for
// oscillation.
TEST_F(WorldDrawingTest, setTextureModesAndSettings) {
    GameObject& o = object("o", 1, "block");
    // A value other than 0, so that the reset of the offset by setTexture can be seen.
    o.textureOffsetX = 5;
    run("gamelua.setTexture('o', 'ground', 'ANIMATION_FLOW', {textureAnimationSpeedX = 3, "
        "textureAnimationSpeedY = 'fast'})");
    EXPECT_EQ(o.textureImage, ground->getImage());
    EXPECT_EQ(o.textureSheet, "ground");
    EXPECT_EQ(o.textureOffsetX, 0);
    EXPECT_EQ(o.textureMotion, 1);
    EXPECT_EQ(o.textureSpeedX, 3);
    // 'fast' is no number and counts as 0 instead of raising an error.
    EXPECT_EQ(o.textureSpeedY, 0);
    run("gamelua.setTexture('o', 'fx', 'ANIMATION_OSCILLATION', {textureAnimationFreqX = 2, "
        "textureAnimationFreqY = 4, textureAnimationAmplitudeX = 0.5, textureAnimationAmplitudeY = 0.25})");
    EXPECT_EQ(o.textureImage, fx->getImage());
    EXPECT_EQ(o.textureMotion, 2);
    EXPECT_EQ(o.textureFrequencyY, 4);
    EXPECT_EQ(o.textureAmplitudeX, 0.5f);
    run("gamelua.setTexture('o', 'ground', 'STILL', {})");
    // STILL only switches the motion off. The speed and the frequency of the earlier modes stay
    // stored.
    EXPECT_EQ(o.textureMotion, 0);
    EXPECT_EQ(o.textureSpeedX, 3);
    EXPECT_EQ(o.textureFrequencyX, 2);
    // A sheet that does not exist changes nothing.
    run("gamelua.setTexture('o', 'nosuchsheet', 'ANIMATION_FLOW', {textureAnimationSpeedX = 9})");
    EXPECT_TRUE(log.has(lang::log::WARNING, "setTexture: no sprite sheet nosuchsheet for game object o"));
    // The missing sheet is noticed before the settings are applied, so the speed stays 3 and does
    // not become 9.
    EXPECT_EQ(o.textureImage, ground->getImage());
    EXPECT_EQ(o.textureSpeedX, 3);
    // An unknown object is passed over quietly, but settings that are not a table raise an error.
    run("gamelua.setTexture('nobody', 'ground', 'ANIMATION_FLOW', {})");
    EXPECT_THROW(run("gamelua.setTexture('o', 'ground', 'ANIMATION_FLOW', 5)"), lua::LuaException);
}

// Flow moves the offset by speed times frame time, while oscillation adds amplitude times the sine
// of frequency times level time, without the frame time.
TEST_F(WorldDrawingTest, texturesMoveWithTheFrame) {
    GameObject& flowing = object("flowing", 1, "block");
    GameObject& swinging = object("swinging", 1, "block", 0, 3, 0);
    giveBody(flowing);
    giveBody(swinging);
    run("gamelua.setTexture('flowing', 'ground', 'ANIMATION_FLOW', {textureAnimationSpeedX = 3,"
        " textureAnimationSpeedY = -1})"
        "gamelua.setTexture('swinging', 'ground', 'ANIMATION_OSCILLATION', {textureAnimationFreqX = 2,"
        " textureAnimationAmplitudeX = 0.5})");
    // The frame's script side does nothing here.
    run("for _, f in ipairs({'clearLuaForceFunctions', 'updatePhysicsStep', 'applyForcesAtPhysicsStep',"
        " 'removeBlocks', 'updateObjectProperties', 'update'}) do gamelua[f] = function() end end");
    // Set before the updates below, which are real game frames and not just a call of the texture
    // code.
    game->physicsEnabled = true;
    game->update(0.25f);
    // 3 x 0.25 = 0.75 and -1 x 0.25 = -0.25; after a second frame of the same length x has reached
    // 1.5.
    EXPECT_FLOAT_EQ(flowing.textureOffsetX, 0.75f);
    EXPECT_FLOAT_EQ(flowing.textureOffsetY, -0.25f);
    EXPECT_FLOAT_EQ(swinging.textureOffsetX, 0.5f * std::sin(2 * game->levelTime));
    // Kept because the next frame adds to this offset. The level time is read after each update,
    // so the test uses the time with which the frame worked.
    const float first = swinging.textureOffsetX;
    game->update(0.25f);
    EXPECT_FLOAT_EQ(flowing.textureOffsetX, 1.5f);
    // Oscillation adds up.
    EXPECT_FLOAT_EQ(swinging.textureOffsetX, first + 0.5f * std::sin(2 * game->levelTime));
    EXPECT_EQ(swinging.textureOffsetY, 0);
    // The world frees a destroyed body, so the pointer is cleared at once to keep the object from
    // referring to it.
    for (GameObject* o : {&flowing, &swinging}) {
        game->world->DestroyBody(o->body);
        o->body = nullptr;
    }
}

// setObjectParameter picks a property by number and cuts both number and value to whole ones. Here
// 8 switches the forces per step, 7 the passing through and 2 sets the body type.
TEST_F(WorldDrawingTest, objectParameters) {
    GameObject& o = object("o", 1, "block");
    giveBody(o);
    o.luaTable.set("passThroughParticles", "sparks");
    o.luaTable.set("passThroughSound", 4);
    // A running timer, so that its reset by parameter 7 can be seen.
    o.passThroughTimer = 3;
    run("gamelua.setObjectParameter('o', 8, 1.9) gamelua.setObjectParameter('o', 7, 1)");
    EXPECT_TRUE(o.perStepForces);
    EXPECT_TRUE(o.passThrough);
    // The phase is only checked for its range, from 0 up to but not including a full turn, since
    // the test does not rely on an exact value.
    EXPECT_GE(o.wobblePhase, 0);
    EXPECT_LT(o.wobblePhase, 2 * 3.1415927f);
    EXPECT_EQ(o.passThroughTimer, 0);
    EXPECT_EQ(o.passThroughParticles, "sparks");
    EXPECT_EQ(o.passThroughSound, "");
    // For parameter 8 the value 1 means on (1.9 was cut to it) and 2 does not.
    run("gamelua.setObjectParameter('o', 8, 2) gamelua.setObjectParameter('o', 2, 0)");
    EXPECT_FALSE(o.perStepForces);
    EXPECT_EQ(o.body->GetType(), b2_staticBody);
    run("gamelua.setObjectParameter('o', 2.5, 3)");
    // 2.5 is cut to parameter 2, where the value 3 makes the body dynamic and 0 made it static.
    EXPECT_EQ(o.body->GetType(), b2_dynamicBody);
    // Not physical: the body type stays.
    o.physical = false;
    run("gamelua.setObjectParameter('o', 2, 0) gamelua.setObjectParameter('o', 99, 0)"
        "gamelua.setObjectParameter('nobody', 8, 1)");
    // Neither the object that is not physical, nor the unknown parameter 99, nor the unknown
    // object changes anything or raises an error.
    EXPECT_EQ(o.body->GetType(), b2_dynamicBody);
    game->world->DestroyBody(o.body);
    o.body = nullptr;
}

// Goes through several small setters on one object. Each of those that take a name is also tried
// or guarded for odd input, such as a missing object or a wrong type.
TEST_F(WorldDrawingTest, sleepingGravityLimitsScaleAndSounds) {
    GameObject& o = object("o", 1, "block");
    giveBody(o);
    // Given a speed first, because Box2D clears the velocities of a body that is put to sleep; a
    // body at rest would not show it.
    o.body->SetLinearVelocity(b2Vec2(3, 4));
    o.body->SetAngularVelocity(2);
    run("gamelua.setSleeping('o', true)");
    EXPECT_FALSE(o.body->IsAwake());
    EXPECT_EQ(o.body->GetLinearVelocity().Length(), 0);
    EXPECT_EQ(o.body->GetAngularVelocity(), 0);
    run("gamelua.setSleeping('o', false) gamelua.setSleeping('nobody', true)");
    EXPECT_TRUE(o.body->IsAwake());
    game->world->DestroyBody(o.body);
    o.body = nullptr;

    run("gamelua.setWorldGravity(1.5, -3)");
    EXPECT_EQ(game->world->GetGravity().x, 1.5f);
    EXPECT_EQ(game->world->GetGravity().y, -3);
    run("gamelua.setLevelLimits(-100.7, 5, 200.9, 1/0)");
    // Only three of the four limits are kept; the second argument, 5, is not stored. Fractions are
    // cut toward zero, -100.7 to -100 and 200.9 to 200, and infinity becomes the largest int,
    // since converting it directly would be undefined.
    EXPECT_EQ(game->levelLimits, (std::array<int, 3>{-100, 200, std::numeric_limits<int>::max()}));

    run("gamelua.setScale('o', 2, 3) x, y = gamelua.getScale('o') n = select('#', "
        "gamelua.getScale('nobody'))");
    EXPECT_EQ(state->getGlobals()->get<float>("x"), 2);
    EXPECT_EQ(state->getGlobals()->get<float>("y"), 3);
    // select('#') counts the values returned. A missing object returns none at all, which differs
    // from returning nil.
    EXPECT_EQ(state->getGlobals()->get<int>("n"), 0);
    run("gamelua.setRollingSound('o', 'rumble') gamelua.setRollingSound('nobody', 'x')");
    EXPECT_EQ(o.rollingSound, "rumble");
    EXPECT_THROW(run("gamelua.setScale('o', 'big', 1)"), lua::LuaException);
}

} // namespace
