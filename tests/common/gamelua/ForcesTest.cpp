/*
 * Checks how forces, damping, water and trails act on objects made by the scripts' creators, in a
 * Box2D world that the tests advance with step(). Settings go in through gamelua calls or straight
 * into an object's script table; PhysicsEffects turns them into pushes on the body, and the next
 * step turns a force into motion. Force tests therefore set, apply, step and compare, in that
 * order. A box of 2 x 2 with density 1 has mass 4, which the worked numbers below use.
 */
#include "ObjectsFixture.h"

#include "game/Sprite.h"
#include "gamelua/Effects.h"
#include "gamelua/Forces.h"
#include "gamelua/PhysicsEffects.h"
#include "level/ObjectTeleporter.h"

#include <cmath>
#include <string>

namespace {

using Source = gamelua::PhysicsEffects::PositionSource;

// Objects made by the scripts' own creators, in a world the test steps itself.
class ForcesTest : public gamelua_test::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        game->worldTable = game->objectsTable.getTable("world");
    }
    // A dynamic 2 x 2 box (density 1) at (x, y).
    void box(const std::string& name, float x, float y, float density = 1) {
        run("gamelua.createBox('" + name + "', '', " + std::to_string(x) + ", " + std::to_string(y) +
            ", 2, 2, " + std::to_string(density) + ", 0.3, 0.2, false, true, 3)");
    }
    void step(int steps = 1) {
        for (int i = 0; i < steps; ++i)
            game->world->Step(1.0f / 30, 10, 10);
    }
    b2Body& body(const std::string& name) { return *object(name).body; }
    gamelua::PhysicsEffects& effects() { return *game->physicsEffects; }
};

TEST_F(ForcesTest, rotationsWrapIntoOneTurnEverywhere) {
    box("b", 0, 0);
    // -1 + 2 pi is 5.2831855 and 7 - 2 pi is 0.7168146. The script table, the object, both physics
    // states and the body each keep an angle, and they must agree.
    for (const auto& [given, stored] : {std::pair{-1.0f, 5.2831855f}, std::pair{7.0f, 0.7168146f}}) {
        run("gamelua.setRotation('b', " + std::to_string(given) + ")");
        EXPECT_NEAR(number("gamelua.objects.world.b.angle"), stored, 1e-5);
        EXPECT_NEAR(object("b").angle, stored, 1e-5);
        EXPECT_NEAR(object("b").physicsStates[0].angle, stored, 1e-5);
        EXPECT_NEAR(object("b").physicsStates[1].angle, stored, 1e-5);
        EXPECT_NEAR(body("b").GetAngle(), stored, 1e-5);
    }
    run("gamelua.setPosition('b', 3, -4)");
    EXPECT_EQ(number("gamelua.objects.world.b.x"), 3);
    EXPECT_EQ(object("b").physicsStates[1].y, -4);
    EXPECT_EQ(body("b").GetPosition(), b2Vec2(3, -4));
    // Without its script table nothing moves.
    run("gamelua.objects.world.b = nil");
    // The call fails before it touches the body, so body and script cannot drift apart.
    EXPECT_NE(error("gamelua.setPosition('b', 9, 9)"), "");
    EXPECT_NE(error("gamelua.setRotation('b', 1)"), "");
    EXPECT_EQ(body("b").GetPosition(), b2Vec2(3, -4));
    // Unknown names do nothing.
    run("gamelua.setPosition('none', 1, 1) gamelua.setRotation('none', 1)");
}

TEST_F(ForcesTest, impulsesActAtTheOriginOrAtThePoint) {
    game->world->SetGravity({0, 0});
    // The square spans x 1 to 3 and y 0 to 2, so its centre of mass is at (2, 1), away from the
    // body's origin. An impulse of (0, 5) at the origin therefore also spins it; at the centre of
    // mass it would not.
    run(std::string("gamelua.createPolygon('p', '', 0, 0, {{x = 1, y = 0}, {x = 3, y = 0}, {x = 3, y = 2}, "
                    "{x = 1, y = 2}},"
                    " 1, 0, 0, true, false, 4)"));
    run("gamelua.applyImpulse('p', 0, 5)");
    EXPECT_GT(std::fabs(body("p").GetAngularVelocity()), 0.1f);
    box("b", 10, 0);
    run("gamelua.applyImpulse('b', 4, 0, 10, 0)");
    // The point (10, 0) is the box's centre: an impulse of 4 on mass 4 gives speed 1 and no spin.
    EXPECT_NEAR(body("b").GetLinearVelocity().x, 1, 1e-4);
    EXPECT_NEAR(body("b").GetAngularVelocity(), 0, 1e-5);
    // With density 0 the box stays where it is under an impulse and under a force.
    box("wall", 20, 0, 0);
    run("gamelua.applyImpulse('wall', 100, 0) gamelua.applyForceNative('wall', 100, 0, 20, 0)");
    step();
    EXPECT_EQ(body("wall").GetPosition(), b2Vec2(20, 0));
    // destroyOnForce: no push, a destroy timer of 0 instead.
    run("gamelua.objects.world.b.destroyOnForce = true gamelua.applyImpulse('b', 100, 0)");
    EXPECT_TRUE(object("b").destroyPending);
    EXPECT_EQ(object("b").destroyDelay, 0.0f);
    // Still the speed from the first impulse; 100 would have added 25.
    EXPECT_NEAR(body("b").GetLinearVelocity().x, 1, 1e-4);
    // In Lua 0/0 is NaN and 1/0 is infinity. They are refused at the call, because such a value in
    // a body would spoil its motion from then on.
    for (const char* bad :
         {"gamelua.applyImpulse('b', 0/0, 1)", "gamelua.applyForceNative('b', 1, 1, 1/0, 0)",
          "gamelua.setVelocity('b', 0/0, 0)", "gamelua.setPosition('b', 1/0, 0)"})
        EXPECT_NE(error(bad), "") << bad;
}

TEST_F(ForcesTest, motionSettersAndGetters) {
    box("b", 0, 0);
    run("gamelua.setVelocity('b', 3, 4) gamelua.setAngularVelocity('b', 2)");
    EXPECT_EQ(number("gamelua.getSpeed('b')"), 5);
    EXPECT_EQ(number("gamelua.getAngularVelocity('b')"), 2);
    EXPECT_EQ(number("gamelua.getSpeed('none')"), 0);
    run("gamelua.setLinearDamping('b', 0.25) gamelua.setAngularDamping('b', 0.5)");
    EXPECT_EQ(body("b").GetLinearDamping(), 0.25f);
    EXPECT_EQ(body("b").GetAngularDamping(), 0.5f);
    run("gamelua.setLinearDamping('none', 1) gamelua.setAngularDamping('none', 1)");
    EXPECT_TRUE(log.has(lang::log::WARNING, "Body name : none"));
    EXPECT_TRUE(log.has(lang::log::WARNING, "Body none not found in GameLua::setAngularDamping"));
}

TEST_F(ForcesTest, trajectoriesFollowTheStepRule) {
    box("b", 0, 0);
    run("gamelua.setVelocity('b', 3, -8) path = gamelua.getTrajectory('b')");
    // Lua's # does not count index 0, so a length of 299 means 300 points, from 0 to 299.
    EXPECT_TRUE(is("#path == 299 and path[0] ~= nil and path[299] ~= nil and path[300] == nil"));
    // The same body stepped for real lands on the predicted points.
    for (int i = 1; i <= 20; ++i) {
        step();
        EXPECT_NEAR(body("b").GetPosition().x, number("path[" + std::to_string(i) + "].x"), 1e-4) << i;
        EXPECT_NEAR(body("b").GetPosition().y, number("path[" + std::to_string(i) + "].y"), 1e-4) << i;
    }
    EXPECT_NEAR(number("path[30].t"), 1.0, 1e-5);
    // A speed beyond what a step allows is shortened in its direction.
    run("gamelua.setPosition('b', 0, 0) gamelua.setVelocity('b', 60, 80) fast = gamelua.getTrajectory('b')");
    // (60, 80) has length 100 and is cut to 59.999996 along (0.6, 0.8): about 36 in x, or 1.2 in
    // one step of 1/30 s.
    EXPECT_NEAR(number("fast[1].x"), 59.999996 * 0.6 / 30, 1e-5);
    EXPECT_TRUE(is("next(gamelua.getTrajectory('none')) == nil"));
}

TEST_F(ForcesTest, pointsAndAreaQueries) {
    box("b", 5, 5);
    run("gamelua.createNonPhysical('deco', '', 7, 8, 1, 1, 1)");
    // A quarter turn takes the local point (1, 0) to (0, 1), so it lies at (5, 6) in the world;
    // getLocalPoint then undoes this.
    run("gamelua.setRotation('b', 1.5707964) x, y = gamelua.getWorldPoint('b', 1, 0)");
    EXPECT_NEAR(number("x"), 5, 1e-5);
    EXPECT_NEAR(number("y"), 6, 1e-5);
    run("x, y = gamelua.getLocalPoint('b', 5, 6)");
    EXPECT_NEAR(number("x"), 1, 1e-5);
    EXPECT_NEAR(number("y"), 0, 1e-5);
    // An object without a body gives its own position and ignores the offset; its local point
    // comes back as (0, 0).
    run("x, y = gamelua.getWorldPoint('deco', 3, 3)");
    EXPECT_TRUE(is("x == 7 and y == 8"));
    run("x, y = gamelua.getWorldPoint('none', 3, 3) lx, ly = gamelua.getLocalPoint('deco', 1, 1)");
    EXPECT_TRUE(is("x == 0 and y == 0 and lx == 0 and ly == 0"));

    // Zero extents shrink the area to a point, which lies inside b's range of 4 to 6.
    run("found = gamelua.getIntersectingObjects({x = 5, y = 5, left = 0, right = 0, down = 0, up = 0})");
    EXPECT_TRUE(is("found[1] == 'b' and found[2] == nil"));
    b2BodyDef foreign;
    foreign.position.Set(30, 30);
    b2PolygonShape shape;
    shape.SetAsBox(1, 1);
    // A body put straight into the world belongs to no game object, so the query reports it with
    // an empty name instead of failing. This query also leaves the extents out.
    game->world->CreateBody(&foreign)->CreateFixture(&shape, 0);
    run("found = gamelua.getIntersectingObjects({x = 30, y = 30})");
    EXPECT_TRUE(is("found[1] == ''"));
}

TEST_F(ForcesTest, teleportationsAreInheritedByClones) {
    box("a", 0, 0);
    box("b", 5, 0);
    box("c", 10, 0);
    game->teleporters["a"] = std::make_unique<ObjectTeleporter>("t", &object("a"), 1, 1, 0, 0, 0);
    // The number 3 and the unknown 'd' in the list are skipped, and an unknown source copies
    // nothing, so three teleporters remain: the source and its two clones.
    run("gamelua.inheritTeleportation('a', {'b', 'c', 3, 'd'}, true) gamelua.inheritTeleportation('none', "
        "{'b'}, true)");
    ASSERT_EQ(game->teleporters.size(), 3u);
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(game->teleporters.at(name)->isInherited()) << name;
    // The copy is tied to the clone's own body, not to a's.
    EXPECT_EQ(game->teleporters.at("c")->getBody(), object("c").body);
}

TEST_F(ForcesTest, airResistanceAndRelativeFriction) {
    game->world->SetGravity({0, 0});
    box("b", 0, 0);
    const float mass = body("b").GetMass();
    run("gamelua.objects.world.b.airResistance = 0.5 gamelua.setVelocity('b', 10, 0)");
    effects().applyAirResistance(object("b"));
    step();
    // The drag is 0.5 * 10 = 5, and over one step it takes 5 / 4 / 30, about 0.042, off the speed.
    EXPECT_NEAR(body("b").GetLinearVelocity().x, 10 - 5 / mass / 30, 1e-4);
    // Friction against the motion brakes; along it nothing happens.
    run("gamelua.objects.world.b.airResistance = 0 gamelua.objects.world.b.frictionXRelative = -1"
        " gamelua.setVelocity('b', 10, 0)");
    effects().applyAirResistance(object("b"));
    step();
    EXPECT_LT(body("b").GetLinearVelocity().x, 10);
    run("gamelua.objects.world.b.frictionXRelative = 1 gamelua.setVelocity('b', 10, 0)");
    effects().applyAirResistance(object("b"));
    step();
    EXPECT_NEAR(body("b").GetLinearVelocity().x, 10, 1e-5);
}

TEST_F(ForcesTest, gravityOffFloats) {
    box("b", 0, 0);
    object("b").setGravityEnabled(false);
    // World gravity is not cleared here, unlike in the neighbouring tests, so the box has to hold
    // its height for ten steps, a third of a second.
    for (int i = 0; i < 10; ++i) {
        effects().applyObjectForces(object("b"), 1.0f / 30);
        step();
        game->world->ClearForces();
    }
    EXPECT_NEAR(body("b").GetPosition().y, 0, 1e-4);
}

TEST_F(ForcesTest, periodicKicksCountDownAndSwapSprites) {
    game->world->SetGravity({0, 0});
    box("b", 0, 0);
    run("gamelua.objects.world.b.applyForceInterval = 1 gamelua.objects.world.b.forceX = 3"
        " gamelua.objects.world.b.mass = 1 gamelua.objects.world.b.sprite = 'a1'"
        " gamelua.objects.world.b.spriteWhenForceApplied = 'a2' "
        "gamelua.objects.world.b.soundWhenForceApplied = {'x', 'y'}");
    int kickedAt = -1;
    for (int i = 1; i <= 40 && kickedAt < 0; ++i) {
        effects().applyObjectForces(object("b"), 1.0f / 30);
        if (body("b").GetLinearVelocity().x > 0) kickedAt = i;
    }
    // 30 calls of 1/30 s make up the interval of 1 s, but the float sum may fall just short of it,
    // so call 31 is allowed.
    EXPECT_TRUE(kickedAt == 30 || kickedAt == 31) << kickedAt;
    // The kick is an impulse: the speed is 3 / 4 at once, with no step in between.
    EXPECT_NEAR(body("b").GetLinearVelocity().x, 3 / body("b").GetMass(), 1e-4);
    EXPECT_NEAR(number("gamelua.objects.world.b.applyForceTimer"), 1, 0.04);
    ASSERT_NE(object("b").sprite, nullptr);
    EXPECT_EQ(object("b").sprite->getName(), "a2");
    EXPECT_TRUE(is("gamelua.objects.world.b.originalSprite == 'a1'"));
    // Below 0.8 of the interval the original sprite is back.
    for (int i = 0; i < 8; ++i)
        effects().applyObjectForces(object("b"), 1.0f / 30);
    // Eight calls take about 0.27 s off the timer, from 1 to about 0.73, which is below 0.8.
    ASSERT_NE(object("b").sprite, nullptr);
    EXPECT_EQ(object("b").sprite->getName(), "a1");
    // An interval of 0 never kicks.
    run("gamelua.objects.world.b.applyForceInterval = 0 gamelua.objects.world.b.applyForceTimer = nil");
    const float before = body("b").GetLinearVelocity().x;
    for (int i = 0; i < 5; ++i)
        effects().applyObjectForces(object("b"), 1.0f / 30);
    EXPECT_EQ(body("b").GetLinearVelocity().x, before);
}

TEST_F(ForcesTest, aTargetVelocityDropsPushesTheObjectNoLongerNeeds) {
    game->world->SetGravity({0, 0});
    box("b", 0, 0);
    const float mass = body("b").GetMass();
    // At 12 the box is already faster than its target of 10, so a forward push is dropped. A push
    // of -2 brings it nearer and acts: 12 - 2 / 4 / 30 is about 11.98.
    for (const auto& [forceX, changes] : {std::pair{2.0f, false}, std::pair{-2.0f, true}}) {
        run("gamelua.setVelocity('b', 12, 0) gamelua.objects.world.b.mass = 1 "
            "gamelua.objects.world.b.targetVelocity = 10"
            " gamelua.objects.world.b.forceX = " +
            std::to_string(forceX));
        effects().applyObjectForces(object("b"), 1.0f / 30);
        step();
        game->world->ClearForces();
        EXPECT_NEAR(body("b").GetLinearVelocity().x, changes ? 12 + forceX / mass / 30 : 12, 1e-4) << forceX;
    }
    // A relative force follows the heading.
    run("gamelua.objects.world.b.targetVelocity = nil gamelua.objects.world.b.forceRelative = 3"
        " gamelua.setVelocity('b', 0, 0) gamelua.setRotation('b', 1.5707964)");
    // At a quarter turn the force of 3 points along y and gives 3 / 4 / 30 = 0.025.
    effects().applyObjectForces(object("b"), 1.0f / 30);
    step();
    EXPECT_NEAR(body("b").GetLinearVelocity().x, 0, 1e-4);
    EXPECT_NEAR(body("b").GetLinearVelocity().y, 3 / mass / 30, 1e-4);
}

TEST_F(ForcesTest, waterDampsPushesAndSinks) {
    run("gamelua.physicsToWorld = 20 gamelua.waterMaxBuoyancyDepth = 2 gamelua.timeSinceLevelStart = 0"
        " gamelua.deadBlocks = {}");
    run("gamelua.postLoadLevel({water = {waterLevel = 0}}, false)");
    ASSERT_TRUE(game->waterSettings.hasWater());
    // y grows downwards, so y = 1 lies below the water level of 0 and y = -10 well above it.
    box("b", 0, 1);
    effects().applyWaterEffects(1.0f / 30);
    EXPECT_EQ(body("b").GetLinearDamping(), 0.5f);
    EXPECT_TRUE(is("gamelua.objects.world.b.waterTimerIsActive == true"));
    // Leaving the water well above it.
    run("gamelua.setPosition('b', 0, -10)");
    effects().applyWaterEffects(1.0f / 30);
    EXPECT_EQ(body("b").GetLinearDamping(), 0.0f);
    EXPECT_TRUE(is("gamelua.objects.world.b.waterTimerIsActive == false"));
}

TEST_F(ForcesTest, trailsRecordOnlyAfterLongEnoughMoves) {
    box("b", 0, 0);
    run("gamelua.flyingProjectile = {name = 'b'}");
    effects().recordTrajectories(Source::DRAWN);
    run("gamelua.setPosition('b', 1, 0)");
    effects().recordTrajectories(Source::DRAWN);
    // A move of 1 is too short. The next one, to 1.6, records although it is only 0.6 from here,
    // so the distance counts from the first call's place and not from the last call's.
    EXPECT_TRUE(game->effects->getTrajectories().points[0].empty());
    run("gamelua.setPosition('b', 1.6, 0)");
    effects().recordTrajectories(Source::DRAWN);
    ASSERT_EQ(game->effects->getTrajectories().points[0].size(), 1u);
    // 1.6 in physics units is 32 in the trail, a factor of 20.
    EXPECT_FLOAT_EQ(game->effects->getTrajectories().points[0][0].first, 32);
    box("o1", 50, 50);
    run("gamelua.otherVuror = {'o1', 'none'}");
    effects().recordTrajectories(Source::BODY);
    // Objects from otherVuror go to the second trail, and the unknown name is skipped.
    EXPECT_EQ(game->effects->getTrajectories().points[1].size(), 1u);
    run("gamelua.flyingProjectile = 3");
    EXPECT_THROW(effects().recordTrajectories(Source::DRAWN), lua::LuaException);
}

TEST_F(ForcesTest, physicsSettings) {
    run("gamelua.setPhysicsIterations(3, 7) gamelua.setPhysicsEnabledNative(true) gamelua.setEditing(true)"
        " gamelua.setPhysicsSimulationScale(0.5)");
    EXPECT_EQ(game->positionIterations, 3);
    EXPECT_EQ(game->velocityIterations, 7);
    EXPECT_TRUE(is("gamelua.isPhysicsEnabled() and gamelua.isEditing()"));
    EXPECT_EQ(game->physicsSimulationScale, 0.5f);
    run("gamelua.objects.world.pool = {isWaterBody = true}");
    box("pool", 0, 0);
    run("gamelua.objects.world.pool.isWaterBody = true gamelua.postLoadLevel({}, true)");
    EXPECT_TRUE(game->waterBodyFlags.hasWaterBodies());
}

} // namespace
