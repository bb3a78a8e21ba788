/*
 * Tests that a GameObject keeps its fields, its Box2D body and its Lua table in step. The factory
 * creates objects in the fixture's world and enters them in worldTable; the tests then call
 * setters and look at the fixture, the table or the log. Other tests cover colour modes, portal
 * and water bookkeeping, area queries, and sprite wrappers for unknown names. Shapes and numbers
 * that Box2D cannot take are expected to end in a log line and a body without a fixture.
 */
#include "objects/GameObject.h"

#include "game/Resources.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "lua/LuaTableVisitor.h"
#include "objects/GameSpriteWrapper.h"
#include "objects/ObjectFactory.h"
#include "objects/Physics.h"
#include "objects/QueryCallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

using objects::test::ObjectFactory;

// The top-level keys of a table.
class KeyCollector : public lua::LuaTableVisitor {
public:
    std::set<std::string> keys;
    int depth = 0;
    void visit(std::string_view name, const char*) override { add(name); }
    void visit(std::string_view name, double) override { add(name); }
    void visit(std::string_view name, bool) override { add(name); }
    void visitNil(std::string_view name) override { add(name); }
    // List elements have an index and no name, so they are not collected.
    void visit(int, const char*) override {}
    void visit(int, double) override {}
    void visit(int, bool) override {}
    void visitNil(int) override {}
    void openTable(std::string_view name) override {
        if (depth++ == 1) add(name);
    }
    void endTable() override { --depth; }
    void beginVisit() override {}
    void endVisit() override {}

private:
    void add(std::string_view name) {
        // Names met with two or more tables open are dropped.
        if (depth <= 1) keys.emplace(name);
    }
};

// Collects error messages for as long as it lives. The log keeps a pointer to it, so the
// destructor has to unregister it.
class ErrorLog : public lang::log::Listener {
public:
    ErrorLog() { lang::log::addListener(this); }
    ~ErrorLog() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& r) override {
        if (r.level == lang::log::ERROR) lines.push_back(r.message);
    }
    std::vector<std::string> lines;
};

class GameObjectTest : public ::testing::Test {
protected:
    // The order of these members matters: the factory uses the world and the table, and the table
    // uses the Lua state. They are built in this order and destroyed in reverse.
    std::unique_ptr<b2World> world = physics::createWorld(0, 10, true);
    lua::LuaState lua;
    lua::LuaTable worldTable{&lua};
    ObjectFactory factory{world.get(), worldTable};

    std::set<std::string> keysOf(const GameObject& o) {
        KeyCollector keys;
        o.luaTable.accept(keys);
        return keys.keys;
    }
};

TEST_F(GameObjectTest, BodiesFollowTheDensityAtCreation) {
    GameObject& ground = factory.createBox("ground", 0, 20, 40, 2, 0);
    GameObject& ball = factory.createCircle("ball", 0, 0, 1, 2);
    ASSERT_NE(ground.getBody(), nullptr);
    EXPECT_EQ(ground.getBody()->GetType(), b2_staticBody);
    EXPECT_EQ(ground.luaTable.get<float>("mass"), 0);
    // Density 0 made the body static at creation. Raising it later reaches the fixture but does
    // not turn the body dynamic.
    ground.setDensity(5);
    EXPECT_EQ(ground.getBody()->GetType(), b2_staticBody);
    EXPECT_EQ(ground.getBody()->GetFixtureList()->GetDensity(), 5);

    b2Body* body = ball.getBody();
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    EXPECT_EQ(body->GetAngularDamping(), 1);
    EXPECT_EQ(physics::getUserObject<GameObject>(body), &ball);
    EXPECT_EQ(physics::getUserObject<GameObject>(body->GetFixtureList()), &ball);
    // Mass is density times area: 2 * pi * 1 * 1, about 6.283.
    EXPECT_NEAR(ball.luaTable.get<float>("mass"), 2 * M_PI, 1e-4);
    EXPECT_EQ(body->GetFixtureList()->GetFriction(), 0.5f);
    EXPECT_EQ(body->GetFixtureList()->GetRestitution(), 0.25f);
    // The mass is not recomputed by the material setters.
    ball.setDensity(4);
    EXPECT_NEAR(body->GetMass(), 2 * M_PI, 1e-4);
}

TEST_F(GameObjectTest, FiltersAndSensorsReachEveryFixtureAndRebuildingResetsThem) {
    GameObject& box = factory.createBox("box", 0, 0, 2, 2, 1);
    box.setFilterGroup(-3);
    box.setFilterCategory(4);
    box.setFilterMask(6);
    box.setSensor(true);
    b2Filter f = box.getBody()->GetFixtureList()->GetFilterData();
    EXPECT_EQ(f.groupIndex, -3);
    EXPECT_EQ(f.categoryBits, 4);
    EXPECT_EQ(f.maskBits, 6);
    EXPECT_TRUE(box.getBody()->GetFixtureList()->IsSensor());
    EXPECT_EQ(box.filterGroup, -3);

    box.setSize(4, 1);
    box.rebuildFixture();
    b2Fixture* fixture = box.getBody()->GetFixtureList();
    ASSERT_NE(fixture, nullptr);
    // The old fixture is gone and the new one starts with Box2D's default filter and as a solid. A
    // caller that needs a group, category, mask or sensor has to set them again after a rebuild.
    EXPECT_EQ(fixture->GetNext(), nullptr);
    f = fixture->GetFilterData();
    EXPECT_EQ(f.groupIndex, 0);
    EXPECT_EQ(f.categoryBits, 1);
    EXPECT_EQ(f.maskBits, 0xFFFF);
    EXPECT_FALSE(fixture->IsSensor());
    b2AABB box2 = fixture->GetAABB(0);
    // The box plus its skin on both sides.
    EXPECT_NEAR(box2.upperBound.x - box2.lowerBound.x, 4 + 2 * physics::POLYGON_SKIN, 0.05);

    // Without a body only the stored group changes.
    GameObject bodiless(world.get());
    bodiless.setFilterGroup(7);
    bodiless.setSensor(true);
    EXPECT_EQ(bodiless.filterGroup, 7);
}

TEST_F(GameObjectTest, LuaTablesHoldTheListedKeys) {
    GameObject& deco = factory.createNonPhysical("deco", 3, 4, 5, 6);
    EXPECT_EQ(deco.getBody(), nullptr);
    EXPECT_FALSE(deco.physical);
    // The whole set is compared, so a key added to or dropped from the table of a non-physical
    // object fails here.
    EXPECT_EQ(keysOf(deco), (std::set<std::string>{"physical", "name", "sprite", "type", "x", "y", "width",
                                                   "height", "radius", "angle", "z_order"}));
    EXPECT_EQ(deco.luaTable.get<std::string>("type"), "box");
    EXPECT_EQ(deco.luaTable.get<float>("width"), 5);

    GameObject& ball = factory.createCircle("ball", 1, 2, 0.5f, 1);
    // A physical object has seven keys more than the eleven listed above.
    EXPECT_EQ(keysOf(ball).size(), 18u);
    EXPECT_EQ(ball.luaTable.get<std::string>("type"), "circle");
    EXPECT_FALSE(ball.luaTable.get<bool>("destroyOnForce"));
    EXPECT_EQ(ball.luaTable.get<float>("z_order"), 3);
    // The world table holds the same table under the name.
    worldTable.getTable("ball").set("strength", 9);
    EXPECT_EQ(ball.luaTable.get<int>("strength"), 9);
}

TEST_F(GameObjectTest, ColourModesAndTheirReset) {
    GameObject o(world.get());
    struct Case {
        int before;
        bool additive;
        int after;
    };
    // Modes from 2 up are additive. Switching moves the mode by 2 and keeps the rest of it: 3 goes
    // to 1 and 2 to 0 when turned off, 0 goes to 2 and 1 to 3 when turned on.
    for (Case c : {Case{3, false, 1}, Case{2, false, 0}, Case{0, true, 2}, Case{1, true, 3}}) {
        o.colorMode = c.before;
        o.setAdditiveBlending(c.additive);
        EXPECT_EQ(o.colorMode, c.after) << c.before << " " << c.additive;
        EXPECT_EQ(o.usesAdditiveBlending(), c.after >= 2);
    }

    // Starts additive, so colorize leads to 3 and not to 1, and the reset has to come back to 2.
    o.colorMode = 2;
    o.setObjectColor("colorize", 10, 20, 30, 40);
    EXPECT_EQ(o.colorMode, 3);
    EXPECT_TRUE(o.colorized);
    // The same colour again keeps what was saved before the first change.
    o.setObjectColor("colorizeAdditive", 10, 20, 30, 40);
    o.resetObjectColor();
    EXPECT_EQ(o.colorMode, 2);
    EXPECT_FALSE(o.colorized);
    EXPECT_EQ(o.color[0], 255);
    EXPECT_EQ(o.color[3], 255);

    o.setObjectColor("sepia", 1, 2, 3, 4);
    EXPECT_EQ(o.colorMode, 0);
}

TEST_F(GameObjectTest, PortalLoopsAndWaterDepth) {
    GameObject o(world.get());
    EXPECT_EQ(o.countPortalLoop("one", "two"), 1);
    // The same two portals count as a loop in either order, while a new pair starts again at 1.
    EXPECT_EQ(o.countPortalLoop("two", "one"), 2);
    EXPECT_EQ(o.countPortalLoop("three", "one"), 1);

    GameObject pool(world.get()), lake(world.get());
    pool.name = "pool", pool.y = 10, pool.height = 4;
    lake.name = "lake", lake.y = 20, lake.height = 4;
    o.y = 12;
    EXPECT_FALSE(o.isInWater());
    EXPECT_EQ(o.getWaterDepth(), std::make_pair(0.f, 12.f));
    o.addWaterBody(&pool);
    o.addWaterBody(&lake);
    // Adding a body twice keeps one entry, and removing it twice below does no harm.
    o.addWaterBody(&lake);
    EXPECT_EQ(o.waterBodies.size(), 2u);
    // The surface lies half the height above the centre, with y growing downwards: 10 - 4 / 2 = 8
    // for the pool. At y = 12 the object is 12 - 8 = 4 deep, and the pair holds that depth and the
    // surface. The lake's surface at 18 is below the object and does not count. Without a surface
    // above it, the pair is 0 and the object's own y.
    EXPECT_EQ(o.getWaterDepth(), std::make_pair(4.f, 8.f));
    o.removeWaterBody(&pool);
    o.removeWaterBody(&pool);
    // Above every surface: no depth.
    EXPECT_EQ(o.getWaterDepth(), std::make_pair(0.f, 12.f));
    o.startDestroyTimer(1.5f);
    EXPECT_TRUE(o.destroyPending);
    EXPECT_EQ(o.destroyDelay, 1.5f);
}

TEST_F(GameObjectTest, QueriesSkipStaticBodiesUnlessAsked) {
    factory.createBox("ground", 0, 0, 10, 1, 0);
    GameObject& crate = factory.createBox("crate", 1, 0, 1, 1, 1);
    b2AABB area;
    area.lowerBound.Set(-5, -5);
    area.upperBound.Set(5, 5);
    for (bool includeStatic : {false, true}) {
        std::vector<b2Body*> found;
        // Both bodies lie inside the area and ground is static through its density of 0, so the
        // flag alone decides between one hit and two.
        QueryCallback callback(b2Vec2(0, 0), &found, includeStatic);
        world->QueryAABB(&callback, area);
        EXPECT_EQ(found.size(), includeStatic ? 2u : 1u);
        EXPECT_NE(std::find(found.begin(), found.end(), crate.getBody()), found.end());
    }
}

TEST_F(GameObjectTest, PolygonsKeepTheirOutlineAndBadShapesMakeNoFixture) {
    const std::vector<std::pair<float, float>> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    GameObject& rock = factory.createPolygon("rock", 0, 0, square, 1);
    ASSERT_NE(rock.getBody()->GetFixtureList(), nullptr);
    EXPECT_EQ(rock.vertices, square);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
    };
    // These outlines fail for different reasons: too few points, more than Box2D's usual limit of
    // eight, no area, a dent, a repeated point, or coordinates that are not finite or too large.
    // The star turns the same way at every corner and yet crosses itself, so a test of the corners
    // alone would let it through.
    const Case polygons[] = {
        {"two", {{0, 0}, {1, 0}}},
        {"nine",
         {{3, 0},
          {2.3f, 1.9f},
          {0.5f, 3},
          {-1.5f, 2.6f},
          {-2.8f, 1},
          {-2.8f, -1},
          {-1.5f, -2.6f},
          {0.5f, -3},
          {2.3f, -1.9f}}},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}}},
        {"concave", {{0, 0}, {2, 0}, {1, 0.5f}, {2, 2}, {0, 2}}},
        {"star", {{0, 2}, {-1.2f, -1.6f}, {1.9f, 0.6f}, {-1.9f, 0.6f}, {1.2f, -1.6f}}},
        {"repeated", {{0, 0}, {0, 0}, {1, 0}, {0, 1}}},
        {"nan", {{0, 0}, {nan, 0}, {0, 1}}},
        {"infinite", {{0, 0}, {inf, 0}, {0, 1}}},
        {"huge", {{0, 0}, {1e6f, 0}, {0, 1e6f}}},
        {"sliver", {{0, 0}, {1, 0}, {0.5f, 0.000001f}}},
        // Box2D's float inertia sums cancel to nothing for this one.
        {"far",
         {{3152, 3156.329345703125f},
          {3156.329345703125f, 3156.329345703125f},
          {3156.329345703125f, 3156.340576171875f}}},
    };
    for (const Case& c : polygons) {
        ErrorLog log;
        GameObject& o = factory.createPolygon(c.name, 0, 0, c.points, 1);
        // The body is made even when the shape is refused, and exactly one error names the object.
        ASSERT_NE(o.getBody(), nullptr) << c.name;
        EXPECT_EQ(o.getBody()->GetFixtureList(), nullptr) << c.name;
        ASSERT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_NE(log.lines[0].find(c.name), std::string::npos) << log.lines[0];
    }

    // Sizes and materials that are not numbers are refused with a line; a box never gets them.
    ErrorLog log;
    GameObject& crate = factory.createBox("crate", 0, 0, nan, inf, nan);
    // Refused values do not reach the fields: width stays at -1 and density at 0, so no fixture
    // can be built.
    EXPECT_EQ(crate.width, -1);
    EXPECT_EQ(crate.density, 0);
    EXPECT_EQ(crate.getBody()->GetFixtureList(), nullptr);
    GameObject& ball = factory.createCircle("ball", 0, 0, 1, 1);
    // A refused setter keeps the earlier value in both the object and its fixture, as the checks
    // on radius, density and friction show.
    ball.setDensity(-inf);
    ball.setFriction(nan);
    ball.setRestitution(inf);
    ball.setRadius(nan);
    EXPECT_EQ(ball.radius, 1);
    EXPECT_EQ(ball.getBody()->GetFixtureList()->GetDensity(), 1);
    EXPECT_EQ(ball.getBody()->GetFixtureList()->GetFriction(), 0.5f);
    // A radius of 0 is a finite number but gives no shape, so again there is a body without a
    // fixture.
    GameObject& dot = factory.createCircle("dot", 0, 0, 0, 1);
    EXPECT_EQ(dot.getBody()->GetFixtureList(), nullptr);
    EXPECT_GE(log.lines.size(), 8u);
    // The world still steps with the half-made objects in it.
    world->Step(1.f / 60, 8, 3);
}

TEST(GameSpriteWrapperTest, UnknownNamesAreInvalidAndDrawNothing) {
    // Declared before the wrapper, which is given a reference to it.
    lang::Ptr<game::Resources> resources(new game::Resources(nullptr));
    lang::Ptr<GameSpriteWrapper> wrapper(new GameSpriteWrapper(*resources, "missing"));
    EXPECT_FALSE(wrapper->isValid());
    EXPECT_FALSE(wrapper->isCompoSprite());
    EXPECT_EQ(wrapper->getWidth(), 0);
    EXPECT_EQ(wrapper->getHeight(), 0);
    EXPECT_EQ(wrapper->getPivotX(), 0);
    EXPECT_EQ(wrapper->getPivotY(), 0);
    EXPECT_EQ(wrapper->getSprite(), nullptr);
    // There is no target to draw on, so the call has to return without using the pointer.
    wrapper->draw(nullptr, 1, 2);
}

} // namespace
