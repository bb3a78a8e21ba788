/*
 * Calls the script functions that create, layer, resize, colour, filter, join and remove game
 * objects, and compares the views of the result: the GameObject, its table under objects.world and
 * its Box2D body. Chunks go in through run() or error(), and the outcome is read back through
 * object(), is() and the game's own containers. Chunks within a test build on the objects made
 * before them, so their order matters. The later tests cover refusals: a missing table, a call
 * made during a world step or bad input has to leave these views as they were.
 */
#include "ObjectsFixture.h"

#include "game/CompoSprite.h"
#include "game/CompoSpriteSet.h"
#include "gamelua/Objects.h"
#include "level/ObjectTeleporter.h"
#include "objects/GameObject.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gamelua_test::ObjectsTest;

// Lua source text to be pasted into a chunk, not a value. The corners run counter-clockwise around
// the origin and enclose an area of 2 x 2 = 4.
const char* const SQUARE = "{{x = -1, y = -1}, {x = 1, y = -1}, {x = 1, y = 1}, {x = -1, y = 1}}";

// Makes one object of each kind and checks them against a table, then the values particular to a
// kind. Some sizes are negative on purpose. The ball's density of 0 makes its body static, while
// the box with density 1 and the polygon with density 2 become dynamic.
TEST_F(ObjectsTest, creatorsMakeTheirKindOfObject) {
    run(std::string("gamelua.createBox('box', '', 1, 2, -2, 4, 1, 0.3, 0.2, false, true, 3)"
                    "gamelua.createNonPhysical('deco', '', 5, 6, 2, -3, 1)"
                    "gamelua.createCircle('ball', '', 0, -4, -0.5, 0, 0.1, 0.1, true, 2)"
                    "gamelua.createPolygon('poly', '', 8, 0, ") +
        SQUARE + ", 2, 0.5, 0, true, false, 4)");
    struct Case {
        const char* name;
        int shape, collider;
        bool body;
        b2BodyType type;
        bool collides;
        const char* luaType;
    };
    // The body type given for 'deco' is only a filler: it has no body, so the block that compares
    // types is skipped.
    const Case cases[] = {{"box", 1, 0, true, b2_dynamicBody, false, "box"},
                          {"deco", 1, -1, false, b2_staticBody, false, "box"},
                          {"ball", 0, 0, true, b2_staticBody, true, "circle"},
                          {"poly", 2, 0, true, b2_dynamicBody, true, "polygon"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& o = object(c.name);
        EXPECT_EQ(o.shapeType, c.shape);
        EXPECT_EQ(o.colliderType, c.collider);
        EXPECT_EQ(o.physical, c.body);
        // Fatal on purpose: the lines below dereference the body, so a missing one has to end the
        // test here.
        ASSERT_EQ(o.body != nullptr, c.body);
        if (c.body) {
            EXPECT_EQ(o.body->GetType(), c.type);
            EXPECT_EQ(o.body->GetAngularDamping(), 1.f);
            ASSERT_NE(o.body->GetFixtureList(), nullptr);
            // The full mask is expected for 'box' too, although its collides flag is false, so at
            // creation that flag is not expressed through the Box2D mask.
            EXPECT_EQ(o.body->GetFixtureList()->GetFilterData().maskBits, 0xFFFF);
        }
        EXPECT_EQ(o.collides, c.collides);
        const std::string t = std::string("gamelua.objects.world.") + c.name;
        EXPECT_TRUE(is(t + ".type == '" + c.luaType + "' and " + t + ".name == '" + c.name + "'"));
        EXPECT_TRUE(is(t + ".physical == " + (c.body ? "true" : "false")));
        // Material, mass and velocities only for physical objects.
        EXPECT_TRUE(is("(" + t + ".mass ~= nil) == " + (c.body ? "true" : "false")));
        EXPECT_TRUE(is(t + ".angle == 0 and " + t + ".sprite == ''"));
        EXPECT_EQ(o.luaTable.getType("z_order"), LUA_TNUMBER);
    }
    // Sizes are absolute; a polygon has no radius; z keeps its fraction in the object.
    EXPECT_EQ(object("box").width, 2.f);
    EXPECT_EQ(object("deco").height, 3.f);
    EXPECT_EQ(object("ball").radius, 0.5f);
    // -1 marks the absence of a radius, and getRadius returns it to scripts for the box as well.
    // An unknown name gives 0 instead.
    EXPECT_EQ(object("poly").radius, -1.f);
    EXPECT_TRUE(is("gamelua.objects.world.box.density == 1 and gamelua.objects.world.box.xVel == 0"));
    EXPECT_TRUE(is("gamelua.objects.world.box.destroyOnForce == false"));
    EXPECT_TRUE(is("gamelua.objects.world.poly.mass > 0 and gamelua.objects.world.deco.z_order == 1"));
    EXPECT_EQ(object("box").body->GetPosition(), b2Vec2(1, 2));
    // The stored physics state starts at the creation position, so it can be read before the first
    // step.
    EXPECT_EQ(object("box").physicsStates[1].y, 2.f);
    // Boxes and polygons carry the game's skin.
    EXPECT_EQ(object("box").body->GetFixtureList()->GetShape()->m_radius, 0.1f);
    EXPECT_EQ(object("poly").body->GetFixtureList()->GetShape()->m_radius, 0.1f);
    // Of the four objects only the circle, created with true before its z value, is on this list.
    ASSERT_EQ(game->keptVelocityObjects.size(), 1u);
    EXPECT_EQ(game->keptVelocityObjects[0], &object("ball"));
    EXPECT_TRUE(is("gamelua.hasBody('box') and not gamelua.hasBody('deco') and not gamelua.hasBody('none')"));
    EXPECT_TRUE(is("gamelua.getRadius('ball') == 0.5 and gamelua.getRadius('box') == -1"));
    EXPECT_TRUE(is("gamelua.getRadius('none') == 0"));
    // No sprite, no drawing entry and no count.
    EXPECT_TRUE(game->zLayers.empty());
    EXPECT_TRUE(is("gamelua.objects.objectCount == nil"));
}

// The layer key is z cut towards zero: 2.7, 2 and 2.2 all go to layer 2, and -1.5 goes to layer
// -1, not -2. The count starts as a string here, which is treated as no count, so six drawn
// objects give 6.
TEST_F(ObjectsTest, spritesEnterTheirLayerGroupedBySheetNewestFirst) {
    run("gamelua.objects.objectCount = 'many'"
        "gamelua.createNonPhysical('a', 'a1', 0, 0, 1, 1, 2.7)"
        "gamelua.createNonPhysical('b', 'b1', 0, 0, 1, 1, 2)"
        "gamelua.createBox('c', 'a2', 0, 0, 1, 1, 1, 0, 0, true, false, 2)"
        "gamelua.createCircle('d', 'b2', 0, 0, 1, 1, 0, 0, false, 2.2)"
        "gamelua.createNonPhysical('e', 'a3', 0, 0, 1, 1, 2)"
        "gamelua.createNonPhysical('other', 'a1', 0, 0, 1, 1, -1.5)");
    EXPECT_TRUE(is("gamelua.objects.objectCount == 6"));
    ASSERT_EQ(game->zLayers.size(), 2u);
    const std::vector<gamelua::zLayerEntry>& layer = game->zLayers.at(2);
    // The order between sheets follows their addresses, which differ from run to run. std::less
    // gives a total order even for pointers to unrelated objects, which the plain < operator does
    // not promise.
    const void* high = std::max<const void*>(sheetA.ptr(), sheetB.ptr(), std::less<const void*>());
    const void* low = high == sheetA.ptr() ? sheetB.ptr() : sheetA.ptr();
    std::vector<std::string> names;
    for (const auto& entry : layer)
        names.push_back(entry.name);
    // Within a sheet the newest comes first: 'a', 'c' and 'e' were created in that order on sheetA
    // and so appear as e, c, a. The sheet with the higher address leads, hence two acceptable
    // results.
    const std::vector<std::string> aFirst = {"e", "c", "a", "d", "b"}, bFirst = {"d", "b", "e", "c", "a"};
    EXPECT_EQ(names, high == sheetA.ptr() ? aFirst : bFirst);
    EXPECT_EQ(layer.front().key, high);
    EXPECT_EQ(layer.back().key, low);
    EXPECT_EQ(game->zLayers.at(-1).size(), 1u);
    EXPECT_EQ(object("a").sprite, resources->getResources().getSprite("a1"));

    // A layer move does not count; removing drops the entry from its layer and the count.
    game->objectsApi->addToZLayer(sheetA.ptr(), "moved", 7, false);
    EXPECT_TRUE(is("gamelua.objects.objectCount == 6"));
    run("gamelua.removeObject('c') gamelua.removeObject('other')");
    EXPECT_EQ(game->zLayers.at(2).size(), 4u);
    // at() throws for a missing key, so this also shows that an emptied layer stays in the map.
    EXPECT_TRUE(game->zLayers.at(-1).empty());
    // Two counted objects are gone: 6 - 2 = 4.
    EXPECT_TRUE(is("gamelua.objects.objectCount == 4"));
}

// A name may resolve to a composite instead of a plain sprite. A name that resolves to nothing
// gives a warning, and the object is still created, but without a drawing entry and without being
// counted.
TEST_F(ObjectsTest, compositesAndMissingSprites) {
    lang::Ptr<game::CompoSprite> compo(new game::CompoSprite);
    lang::Ptr<game::CompoSpriteSet> set(new game::CompoSpriteSet);
    set->add("hero", compo.ptr());
    resources->getResources().addCompoSpriteSet("heroes", set.ptr());
    run("gamelua.createNonPhysical('h', 'hero', 0, 0, 1, 1, 0)"
        "gamelua.createBox('ghost', 'nothing', 0, 0, 1, 1, 1, 0, 0, true, false, 0)"
        "gamelua.createBox('plain', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)");
    EXPECT_EQ(object("h").compoSprite, compo.ptr());
    ASSERT_EQ(game->zLayers.at(0).size(), 1u);
    // A composite belongs to no single sheet, so the entry is grouped under the composite itself.
    EXPECT_EQ(game->zLayers.at(0)[0].key, compo.ptr());
    EXPECT_TRUE(log.has(lang::log::WARNING, "Sprite nothing not found for game object ghost"));
    EXPECT_TRUE(is("gamelua.objects.objectCount == 1"));
    // Only the removal of a counted object lowers the count.
    run("gamelua.removeObject('ghost') gamelua.removeObject('plain')");
    EXPECT_TRUE(is("gamelua.objects.objectCount == 1"));
    run("gamelua.removeObject('h')");
    EXPECT_TRUE(is("gamelua.objects.objectCount == 0"));
    resources->getResources().releaseCompoSpriteSet("heroes");
}

TEST_F(ObjectsTest, resizesChangeOnlyAboveHalfAUnit) {
    run("gamelua.createCircle('ball', '', 0, 0, 1, 1, 0, 0, false, 0)"
        "gamelua.createBox('box', '', 0, 0, 2, 2, 1, 0, 0, true, false, 0)"
        "gamelua.createNonPhysical('deco', '', 0, 0, 2, 2, 0)");
    struct Case {
        float radius;
        float expected;
    };
    // The limit applies to the absolute value and is strict: 0.5 and -0.5 leave the radius at 1,
    // while 0.51 and -0.51 both give 0.51.
    for (const Case& c :
         {Case{0.5f, 1}, Case{-0.5f, 1}, Case{0.51f, 0.51f}, Case{1, 1}, Case{-0.51f, 0.51f}}) {
        // Puts the radius back to 1 so that a row does not depend on the one before it.
        run("gamelua.resizeCircle('ball', 1)");
        run("gamelua.resizeCircle('ball', " + std::to_string(c.radius) + ")");
        EXPECT_EQ(object("ball").radius, c.expected) << c.radius;
        EXPECT_FLOAT_EQ(object("ball").body->GetFixtureList()->GetShape()->m_radius, c.expected) << c.radius;
    }
    // One side too small: neither changes.
    run("gamelua.resizeBox('box', 3, 0.5) gamelua.resizeBox('box', -0.4, 3)");
    EXPECT_EQ(object("box").width, 2.f);
    EXPECT_EQ(object("box").height, 2.f);
    b2Fixture* before = object("box").body->GetFixtureList();
    // Signs are dropped, so -3 by 4 becomes 3 by 4. An object without a body is resized too, and
    // an unknown name is ignored without an error.
    run("gamelua.resizeBox('box', -3, 4) gamelua.resizeBox('deco', 5, -6) gamelua.resizeBox('none', 5, 6)");
    EXPECT_EQ(object("box").width, 3.f);
    EXPECT_EQ(object("box").height, 4.f);
    EXPECT_EQ(object("deco").height, 6.f);
    // A new fixture of the new size, and still only one.
    b2Fixture* after = object("box").body->GetFixtureList();
    EXPECT_EQ(after->GetNext(), nullptr);
    const auto* box = static_cast<const b2PolygonShape*>(after->GetShape());
    // Box2D builds a box from half extents and stores the corner with both coordinates positive at
    // index 2, so a 3 by 4 box has (1.5, 2) there.
    EXPECT_FLOAT_EQ(box->m_vertices[2].x, 1.5f);
    EXPECT_FLOAT_EQ(box->m_vertices[2].y, 2.f);
    (void)before;

    // A circle resized as a box keeps its round fixture.
    run("gamelua.resizeBox('ball', 3, 3)");
    EXPECT_EQ(object("ball").body->GetFixtureList()->GetShape()->GetType(), b2Shape::e_circle);
}

TEST_F(ObjectsTest, polygonOutlinesStopAtTheirFirstNonTable) {
    run(std::string("gamelua.createPolygon('p', '', 0, 0, ") + SQUARE + ", 1, 0, 0, true, false, 0)");
    // The second point has no y, which is read as 0. The string ends the outline, so the table
    // after it is not used and three points remain.
    run("gamelua.resizePolygon('p', {{x = 0, y = 0}, {x = 2}, {x = 0, y = 2}, 'stop', {x = 9, y = 9}})");
    const std::vector<std::pair<float, float>> expected = {{0, 0}, {2, 0}, {0, 2}};
    EXPECT_EQ(object("p").vertices, expected);
    const auto* shape = static_cast<const b2PolygonShape*>(object("p").body->GetFixtureList()->GetShape());
    EXPECT_EQ(shape->m_count, 3);
    // Clockwise outlines are taken as they are; Box2D gets them the other way round.
    run("gamelua.createPolygon('cw', '', 0, 0, {{x = 0, y = 0}, {x = 0, y = 2}, {x = 2, y = 2}, {x = 2, y = "
        "0}},"
        " 1, 0, 0, true, false, 0)");
    EXPECT_EQ(object("cw").vertices[1], (std::pair<float, float>{0, 2}));
    ASSERT_NE(object("cw").body->GetFixtureList(), nullptr);
    // Density 1 times an area of 2 x 2 gives 4, which shows that the whole outline reached Box2D.
    EXPECT_FLOAT_EQ(object("cw").body->GetMass(), 4.f);
    // A refused outline leaves the old one.
    EXPECT_NE(error("gamelua.resizePolygon('p', {{x = 0, y = 0}, {x = 1, y = 0}})").find("\"p\""),
              std::string::npos);
    EXPECT_EQ(object("p").vertices, expected);
}

TEST_F(ObjectsTest, coloursAndBlending) {
    run("gamelua.createBox('box', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)"
        "gamelua.createNonPhysical('deco', '', 0, 0, 1, 1, 0)");
    GameObject& box = object("box");
    // Before any change a reset restores the defaults.
    run("gamelua.resetObjectColor('box')");
    EXPECT_EQ(box.colorMode, 0);
    EXPECT_EQ(box.color[0], 255.f);
    // Setting the colour twice is the point: if the second call saved the current colour as the
    // one to restore, the reset would bring back 20 in place of 255.
    run("gamelua.setObjectColor('box', 10, 20, 30, 255, 'colorize')"
        "gamelua.setObjectColor('box', 10, 20, 30, 255, 'colorize')"
        "gamelua.resetObjectColor('box')");
    EXPECT_EQ(box.colorMode, 0);
    EXPECT_FALSE(box.colorized);
    EXPECT_EQ(box.color[1], 255.f);
    // The mode name 'additive' leaves colorMode at 0, yet the object is still marked as colorized.
    run("gamelua.setObjectColor('box', 1, 2, 3, 4, 'additive')");
    EXPECT_EQ(box.colorMode, 0);
    EXPECT_TRUE(box.colorized);
    // Additive blending is added to the colour mode and does not replace it: 1 becomes 3, and
    // switching it off below returns to 1. The name 'colorizeAdditive' reaches 3 in one call.
    run("gamelua.setObjectColor('box', 1, 2, 3, 4, 'colorize') gamelua.useAdditiveBlendingForObject('box', "
        "true)");
    EXPECT_EQ(box.colorMode, 3);
    run("gamelua.useAdditiveBlendingForObject('box', false)");
    EXPECT_EQ(box.colorMode, 1);
    run("gamelua.setObjectColor('box', 5, 5, 5, 5, 'colorizeAdditive')");
    EXPECT_EQ(box.colorMode, 3);
    // Not for objects without a body.
    run("gamelua.useAdditiveBlendingForObject('deco', true)");
    EXPECT_EQ(object("deco").colorMode, 0);
    // The queries also answer for names without the matching part: an unknown object is not
    // visible, and an object without a body reports gravity as enabled.
    run("gamelua.setVisible('deco', false) gamelua.setGravityEnabled('box', false)");
    EXPECT_TRUE(
        is("not gamelua.isVisible('deco') and gamelua.isVisible('box') and not gamelua.isVisible('x')"));
    EXPECT_TRUE(is("not gamelua.isGravityEnabled('box') and gamelua.isGravityEnabled('deco')"));
}

// Gives one body a second fixture and checks that each setter goes through the whole fixture list,
// not just its head.
TEST_F(ObjectsTest, filtersAndMaterialsReachEveryFixture) {
    run("gamelua.createBox('box', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)");
    GameObject& box = object("box");
    b2FixtureDef extra;
    b2CircleShape circle;
    circle.m_radius = 0.25f;
    extra.shape = &circle;
    // The fixture is added straight through Box2D, because the creators give an object just one.
    // Box2D copies the shape, so the local circle need not outlive this call. Its density is left
    // at the default of 0.
    box.body->CreateFixture(&extra);
    // Taken after the extra fixture exists, so that the comparison at the end sees only the effect
    // of setDensity.
    const float mass = box.body->GetMass();
    // The group is cut towards zero, so -2.7 becomes -2.
    run("gamelua.setFilterGroup('box', -2.7) gamelua.setFilterCategory('box', 4) "
        "gamelua.setFilterMask('box', 6)"
        "gamelua.setSensor('box', true) gamelua.setFriction('box', 0.7) gamelua.setRestitution('box', 0.4)"
        "gamelua.setDensity('box', 9)");
    int fixtures = 0;
    for (b2Fixture* f = box.body->GetFixtureList(); f; f = f->GetNext(), ++fixtures) {
        EXPECT_EQ(f->GetFilterData().groupIndex, -2);
        EXPECT_EQ(f->GetFilterData().categoryBits, 4);
        EXPECT_EQ(f->GetFilterData().maskBits, 6);
        EXPECT_TRUE(f->IsSensor());
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.7f);
        EXPECT_FLOAT_EQ(f->GetRestitution(), 0.4f);
        EXPECT_EQ(f->GetDensity(), 9.f);
    }
    EXPECT_EQ(fixtures, 2);
    EXPECT_EQ(box.filterGroup, -2);
    // Box2D does not recompute a body's mass when a fixture's density changes; that takes a
    // ResetMassData call. The mass therefore stays as it was, although both fixtures now report
    // density 9.
    EXPECT_EQ(box.body->GetMass(), mass);
    // Without a body nothing happens.
    run("gamelua.createNonPhysical('deco', '', 0, 0, 1, 1, 0) gamelua.setSensor('deco', true)"
        "gamelua.setDensity('deco', 3) gamelua.setFilterGroup('deco', 3) gamelua.setColliderType('deco', "
        "17)");
    EXPECT_EQ(object("deco").density, 0.f);
    EXPECT_EQ(object("deco").filterGroup, 0);
    EXPECT_EQ(object("deco").colliderType, 17);
}

// Removing one object has to clear each record that mentions it. 'a' is given an entry in
// objects.dynamic, a physical joint, a link in each direction, a rolling sound and a teleporter,
// and the test then checks what survives.
TEST_F(ObjectsTest, removalTakesBodyTablesJointsAndTeleporter) {
    run("gamelua.createBox('a', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)"
        "gamelua.createBox('b', '', 3, 0, 1, 1, 1, 0, 0, true, false, 0)"
        "gamelua.createBox('c', '', 6, 0, 1, 1, 1, 0, 0, true, false, 0)"
        "gamelua.createCircle('p', '', 9, 0, 1, 1, 0, 0, true, 0)"
        "gamelua.objects.dynamic.a = true "
        "gamelua.createJoint('ab', {type = 2, end1 = 'a', end2 = 'b'})"
        "gamelua.createJoint('bc', {type = 3, end1 = 'b', end2 = 'c'})"
        "gamelua.createJoint('link', {type = 5, end1 = 'a', end2 = 'c', destroyTimer = 2})"
        "gamelua.createJoint('back', {type = 5, end1 = 'c', end2 = 'a'})");
    game->rollingSoundVolumes["roll"] = 1;
    object("a").rollingSound = "roll";
    game->teleporters["a"] = std::make_unique<ObjectTeleporter>("a", &object("a"), 0, 0, 0, 0, 0);
    // All four joints are counted for scripts, but the two of type 5 are links kept by the game,
    // so Box2D knows only 'ab' and 'bc'.
    EXPECT_TRUE(is("gamelua.objects.jointCount == 4"));
    EXPECT_EQ(game->world->GetJointCount(), 2);

    run("gamelua.removeObject('a')");
    EXPECT_FALSE(game->hasObject("a"));
    // The bodies of 'b', 'c' and 'p' are left, and of the joints only 'bc', which does not touch
    // 'a'.
    EXPECT_EQ(game->world->GetBodyCount(), 3);
    EXPECT_EQ(game->world->GetJointCount(), 1);
    EXPECT_TRUE(is("gamelua.objects.world.a == nil and gamelua.objects.dynamic.a == nil"));
    EXPECT_TRUE(is("gamelua.objects.joints.ab == nil and gamelua.objects.joints.link == nil"));
    EXPECT_TRUE(is("gamelua.objects.joints.back == nil and gamelua.objects.joints.bc ~= nil"));
    EXPECT_TRUE(is("gamelua.objects.jointCount == 1"));
    EXPECT_EQ(game->joints.size(), 1u);
    EXPECT_TRUE(game->linkJoints.empty());
    EXPECT_TRUE(game->teleporters.empty());
    // The entry may stay in the map, but its volume must be 0, so the removed object no longer
    // contributes a rolling sound.
    EXPECT_EQ(game->rollingSoundVolumes["roll"], 0.f);
    // Removing a link's first end starts the second's timer; removing its second end does not.
    EXPECT_TRUE(object("c").destroyPending);
    EXPECT_EQ(object("c").destroyDelay, 2.f);
    // 'ab' also had the removed object as its first end, but it is a physical joint and not a
    // link, so its other end is not scheduled for destruction.
    EXPECT_FALSE(object("b").destroyPending);

    // A name that is no object still drops its records (and the count, even below what it was).
    gamelua::JointRecord stale;
    stale.name = "stale", stale.end1 = "gone", stale.end2 = "b";
    game->linkJoints.push_back(stale);
    run("gamelua.objects.joints.stale = {} gamelua.removeObject('gone')");
    EXPECT_TRUE(game->linkJoints.empty());
    EXPECT_TRUE(is("gamelua.objects.joints.stale == nil and gamelua.objects.jointCount == 0"));

    // Kept-velocity objects leave the list whatever their collider type.
    run("gamelua.removeObject('p')");
    EXPECT_TRUE(game->keptVelocityObjects.empty());
    // A second removal of the same name must pass without an error, since run() would let a script
    // exception through and fail the test.
    run("gamelua.removeObject('p')");
}

TEST_F(ObjectsTest, missingTablesRaiseBeforeAnythingChanges) {
    run("gamelua.objects.world = nil");
    EXPECT_NE(error("gamelua.createBox('a', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)")
                  .find("Tried to get a Lua table from index 'world', but type was NIL"),
              std::string::npos);
    EXPECT_FALSE(game->hasObject("a"));
    EXPECT_EQ(game->world->GetBodyCount(), 0);
    run("gamelua.objects.world = {}");
    run("gamelua.createBox('a', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0) gamelua.objects.dynamic = 5");
    // A value of the wrong type is refused like a missing one, and the message names the type that
    // was found.
    EXPECT_NE(error("gamelua.removeObject('a')").find("'dynamic', but type was NUMBER"), std::string::npos);
    EXPECT_TRUE(game->hasObject("a"));
    EXPECT_EQ(game->world->GetBodyCount(), 1);
}

// Runs a script chunk inside the world step, as a script's contact handler would, with Box2D's own
// filter so that only the overlap decides.
struct InStep : b2ContactListener {
    InStep(gamelua::GameLua& game, std::function<std::string()> chunk)
        : game(game), world(*game.world), chunk(std::move(chunk)) {
        // The game is normally both the listener and the filter of this world. While this object
        // lives, the game's own contact handling is bypassed.
        world.SetContactListener(this);
        world.SetContactFilter(&filter);
    }
    // The world keeps plain pointers to the listener and the filter, so the game must be put back
    // before this object and its filter member go away.
    ~InStep() override {
        world.SetContactListener(&game);
        world.SetContactFilter(&game);
    }
    // Box2D calls this while the world is locked. The chunk has to return its error as text: an
    // exception passing through Step would skip the end of the step and could leave the world
    // locked.
    void BeginContact(b2Contact*) override { errors.push_back(chunk()); }
    gamelua::GameLua& game;
    b2World& world;
    std::function<std::string()> chunk;
    b2ContactFilter filter;
    std::vector<std::string> errors;
};

TEST_F(ObjectsTest, bodiesAndJointsDoNotChangeInsideAStep) {
    run("gamelua.createBox('a', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)"
        "gamelua.createBox('c', '', 9, 0, 1, 1, 1, 0, 0, true, false, 0)"
        "gamelua.createJoint('j', {type = 2, end1 = 'a', end2 = 'c'})");
    // The calls that would add, replace or destroy a body, fixture or joint must be refused during
    // a step. The last one creates an object without a body and must succeed.
    const char* const chunks[] = {
        "gamelua.removeObject('a')",    "gamelua.createBox('d', '', 5, 5, 1, 1, 1, 0, 0, true, false, 0)",
        "gamelua.resizeBox('a', 2, 2)", "gamelua.createJoint('k', {type = 3, end1 = 'a', end2 = 'b'})",
        "gamelua.destroyJoint('j')",    "gamelua.createNonPhysical('deco', '', 0, 0, 1, 1, 0)",
    };
    // 'b' covers x from 0 to 1 and 'a' from -0.5 to 0.5, so they overlap. The box has to be new
    // each time, because BeginContact reports the start of a touch and not one that continues.
    for (const char* chunk : chunks) {
        // A fresh overlapping box each round begins a contact in the next step.
        run("gamelua.createBox('b', '', 0.5, 0, 1, 1, 1, 0, 0, true, false, 0)");
        {
            // The inner block ends the listener's life before 'b' is removed, so the game is the
            // world's listener again for that removal.
            InStep step(*game, [&] { return error(chunk); });
            game->world->Step(1.f / 30, 10, 10);
            // Fatal, because errors[0] is read next; without a contact the chunk would not have
            // run at all.
            ASSERT_FALSE(step.errors.empty()) << chunk;
            if (std::string(chunk).find("deco") == std::string::npos)
                EXPECT_NE(step.errors[0].find("while the world steps"), std::string::npos) << step.errors[0];
            else
                EXPECT_EQ(step.errors[0], "");
        }
        // Also shows that the refusal ended with the step: the same kind of call is accepted again
        // outside it.
        run("gamelua.removeObject('b')");
    }
    EXPECT_TRUE(game->hasObject("a"));
    EXPECT_FALSE(game->hasObject("d"));
    EXPECT_TRUE(game->hasObject("deco"));
    EXPECT_EQ(object("a").width, 1.f);
    EXPECT_EQ(game->joints.size(), 1u);
    EXPECT_EQ(game->world->GetJointCount(), 1);
    // Only 'a' and 'c' have bodies now: 'b' was removed in each round, 'd' was refused and 'deco'
    // has none.
    EXPECT_EQ(game->world->GetBodyCount(), 2);
}

// Feeds the creators values that Box2D or the layer table cannot take and checks that each message
// names the object. Nothing may remain from a refused call, neither an object, a Lua table nor a
// body.
TEST_F(ObjectsTest, badInputIsRefusedNamingTheObject) {
    run("gamelua.createBox('taken', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)");
    // The values appended to this prefix are x, y, width, height, density, friction and
    // restitution, then two booleans and z.
    const std::string box = "gamelua.createBox('bad', '', ";
    const std::string poly = "gamelua.createPolygon('bad', '', 0, 0, ";
    const std::string polyEnd = ", 1, 0, 0, true, false, 0)";
    // In Lua 0/0 gives NaN and 1/0 infinity. The outlines fail for different reasons: two points,
    // none, nine where Box2D's usual limit is eight, a dent at (1, 0.5), three points on one line,
    // and a NaN coordinate. Other rows use finite values that are still refused, such as 1e30 for
    // a position and 1e12 for z. The last two reuse a name that is already taken.
    const std::string cases[] = {
        poly + "{{x = 0, y = 0}, {x = 1, y = 0}}" + polyEnd,
        poly + "{}" + polyEnd,
        poly +
            "{{x=3,y=0},{x=2.3,y=1.9},{x=0.5,y=3},{x=-1.5,y=2.6},{x=-2.8,y=1},{x=-2.8,y=-1},{x=-1.5,y=-2.6}"
            "," +
            "{x=0.5,y=-3},{x=2.3,y=-1.9}}" + polyEnd,
        poly + "{{x = 0, y = 0}, {x = 2, y = 0}, {x = 1, y = 0.5}, {x = 2, y = 2}, {x = 0, y = 2}}" + polyEnd,
        poly + "{{x = 0, y = 0}, {x = 1, y = 0}, {x = 2, y = 0}}" + polyEnd,
        poly + "{{x = 0, y = 0}, {x = 0/0, y = 0}, {x = 0, y = 1}}" + polyEnd,
        box + "0/0, 0, 1, 1, 1, 0, 0, true, false, 0)",
        box + "0, 1/0, 1, 1, 1, 0, 0, true, false, 0)",
        box + "0, 0, 0/0, 1, 1, 0, 0, true, false, 0)",
        box + "0, 0, 1, -1/0, 1, 0, 0, true, false, 0)",
        box + "0, 0, 1, 1, 0/0, 0, 0, true, false, 0)",
        box + "0, 0, 1, 1, 1/0, 0, 0, true, false, 0)",
        box + "0, 0, 1, 1, -1, 0, 0, true, false, 0)",
        box + "0, 0, 1, 1, 1, -0.5, 0, true, false, 0)",
        box + "0, 0, 0, 1, 1, 0, 0, true, false, 0)",
        box + "1e30, 0, 1, 1, 1, 0, 0, true, false, 0)",
        box + "0, 0, 1, 1, 1, 0, 0, true, false, 0/0)",
        box + "0, 0, 1, 1, 1, 0, 0, true, false, 1e12)",
        "gamelua.createCircle('bad', '', 0, 0, 0/0, 1, 0, 0, false, 0)",
        "gamelua.createCircle('bad', '', 0, 0, 0, 1, 0, 0, false, 0)",
        "gamelua.createNonPhysical('bad', '', 0, 0, 1/0, 1, 0)",
        "gamelua.createBox('taken', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)",
        "gamelua.createNonPhysical('taken', '', 0, 0, 1, 1, 0)",
    };
    for (const std::string& chunk : cases) {
        const std::string message = error(chunk);
        // The quotes are part of the search, so the name has to appear in the message as a quoted
        // word.
        const std::string name = chunk.find("taken") != std::string::npos ? "\"taken\"" : "\"bad\"";
        EXPECT_NE(message.find(name), std::string::npos) << chunk << " -> " << message;
    }
    EXPECT_FALSE(game->hasObject("bad"));
    EXPECT_TRUE(is("gamelua.objects.world.bad == nil"));
    // The one body is that of 'taken', so no refused creation left a body behind.
    EXPECT_EQ(game->world->GetBodyCount(), 1);
    EXPECT_EQ(game->objects.size(), 1u);
    // The world's object stays the first one.
    EXPECT_EQ(object("taken").luaTable.get<float>("width"), 1.f);

    // Collider types outside the contact table; the object keeps its type.
    for (const char* type : {"-1", "18", "1e10"})
        EXPECT_NE(error(std::string("gamelua.setColliderType('taken', ") + type + ")").find("\"taken\""),
                  std::string::npos)
            << type;
    // An unknown name is ignored even with the type 99, which would be refused for an existing
    // object.
    run("gamelua.setColliderType('taken', 16) gamelua.setColliderType('none', 99)");
    EXPECT_EQ(object("taken").colliderType, 16);
    // Resizes that are no numbers.
    EXPECT_FALSE(error("gamelua.resizeBox('taken', 1/0, 2)").empty());
    EXPECT_FALSE(error("gamelua.resizeCircle('taken', 0/0)").empty());
    // The refused width must not have been stored before the check failed.
    EXPECT_EQ(object("taken").width, 1.f);
    // A last step runs the simulation once over what is left after all the refusals.
    game->world->Step(1.f / 30, 10, 10);
}

} // namespace
