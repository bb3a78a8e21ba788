/*
 * Drives whole frames through GameLua::update and checks what the scripts and the physics bodies
 * show afterwards. A test calls start() for a GameLua with counting hooks, adds objects with
 * box(), runs update(dt) and reads the outcome from the `calls` table, the flags in `gamelua` or
 * the C++ objects. Frame time gathers in physicsTimeAccumulator and is spent in steps of 1/30 s,
 * so the dt a test picks decides how many steps run; a dt of 0 on a fresh GameLua runs none but
 * still reports the objects. start() has to come before box(), which enters its objects in the
 * world table that HOOKS creates.
 */
#include "GameLuaFixture.h"

#include "lua/LuaException.h"
#include "objects/GameObject.h"
#include "objects/Physics.h"
#include "theme/ThemeData.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

using gamelua_test::evaluatesTrue;

// The frame's script hooks count their calls; the physics steps are told apart by updatePhysicsStep.
const char* const HOOKS =
    "calls = {steps = 0, updates = 0, props = {}}\n"
    "gamelua.updatePhysicsStep = function(dt) calls.steps = calls.steps + 1; "
    "calls.stepDt = dt end\n"
    "gamelua.applyForcesAtPhysicsStep = function() end\n"
    "gamelua.clearLuaForceFunctions = function() end\n"
    "gamelua.removeBlocks = function() end\n"
    "gamelua.updateObjectProperties = function(name, x, y, vx, vy, a, sleeping, out)\n"
    "  calls.props[name] = {x = x, y = y, vx = vx, vy = vy, sleeping = sleeping, out = out}\n"
    "end\n"
    "gamelua.update = function(dt, dt2) calls.updates = calls.updates + 1; calls.dt = dt; "
    "calls.dt2 = dt2 end\n"
    "gamelua.objects.world = {}\n"
    "gamelua.deadBlocks = {}\n";

// Objects made by box() are owned by game->objects, so a reference it returns holds only until the
// object is removed or the game is reset.
class UpdateTest : public gamelua_test::GameLuaTest {
protected:
    // Makes the GameLua first and runs HOOKS second, because the hooks are assigned into the
    // gamelua tables, which have to exist by then. Passing false leaves the frame running without
    // physics.
    gamelua::GameLua& start(bool physics = true) {
        gamelua::GameLua& lua = make();
        run(HOOKS);
        lua.physicsEnabled = physics;
        // Wide enough that an object near the origin is reported with out == false; the bounds
        // test narrows them after start().
        lua.levelLimits = {-1000, 1000, -1000};
        return lua;
    }

    // A box (density 0: static) with its script tables, as the level loader leaves it.
    GameObject& box(const std::string& name, float x, float y, float w, float h, float density,
                    int collider = 3) {
        auto object = std::make_unique<GameObject>(game->world.get());
        object->name = name;
        object->colliderType = collider;
        object->shapeType = GameObject::SHAPE_BOX;
        object->setSize(w, h);
        object->density = density;
        object->friction = 0.5f;
        object->collides = true;
        object->collides = true;
        object->x = x, object->y = y;
        // Both snapshots start at the same pose, so blending them gives (x, y) whatever the weight
        // is until a step records a new one.
        object->physicsStates[0] = object->physicsStates[1] = {x, y, 0};
        // The body is made from the size, shape, density and pose set above, so those assignments
        // have to stay ahead of this call.
        object->createBody();
        object->luaTable = lua::LuaTable(state.get());
        object->luaTable.set("name", name);
        game->objectsTable.getTable("world").set(name, object->luaTable);
        // Taken before the move: the map takes over the pointer but the object keeps its address,
        // so the reference stays good.
        GameObject& result = *object;
        game->objects[name] = std::move(object);
        return result;
    }

    double number(const std::string& expression) { return gamelua_test::evaluateNumber(*state, expression); }
};

// The drawn pose is a blend of the last two snapshots, weighted by the time left over after the
// steps. Here 0.05 s pays for one step of 0.0333 s and leaves 0.0167 s, so the weight is 0.5 and
// the box is drawn at half of its first fall, about 0.0111 of 0.0222.
TEST_F(UpdateTest, halfAStepBehindTheSimulation) {
    gamelua::GameLua& lua = start();
    GameObject& falling = box("falling", 0, 0, 1, 1, 1);
    lua.update(0.05f);
    EXPECT_EQ(number("calls.steps"), 1);
    EXPECT_NEAR(number("calls.stepDt"), 1.0 / 30, 1e-6);
    EXPECT_NEAR(lua.physicsTimeAccumulator, 0.0166667, 1e-5);
    // One step of free fall from rest: y = g h^2.
    const float y1 = 20.0f / 900;
    EXPECT_NEAR(falling.body->GetPosition().y, y1, 1e-5);
    EXPECT_NEAR(falling.physicsStates[lua.snapshotIndex].y, y1, 1e-5);
    // The weight is the leftover time divided by the step length, here 0.0166667 * 29.999998, or
    // about 0.5.
    const float w = lua.physicsTimeAccumulator * 29.999998f;
    EXPECT_NEAR(w, 0.5f, 1e-3);
    EXPECT_NEAR(falling.y, y1 * w, 1e-6);
    // The script's update gets the full frame time in both arguments, not the 1/30 s of a physics
    // step.
    EXPECT_TRUE(evaluatesTrue(
        *state, "calls.updates == 1 and math.abs(calls.dt - 0.05) < 1e-6 and calls.dt2 == calls.dt"));
}

TEST_F(UpdateTest, catchUpStepsRecordNoSnapshotUntilTheLastTwo) {
    gamelua::GameLua& lua = start();
    GameObject& falling = box("falling", 0, 0, 1, 1, 1);
    lua.physicsTimeAccumulator = 0.01f;
    // snapshotIndex names the newest of the two snapshots and 1 - snapshotIndex the one before it.
    // It is read before the update so that the number of flips can be checked: two bring it back
    // to the same value, one or three would not.
    const int index = lua.snapshotIndex;
    lua.update(0.1f);
    EXPECT_EQ(number("calls.steps"), 3);
    EXPECT_NEAR(lua.physicsTimeAccumulator, 0.01f, 1e-5);
    // Two flips: after the second and the third step, each with the pose of that step.
    EXPECT_EQ(lua.snapshotIndex, index);
    // From rest, the fall after n steps is g h^2 * n(n + 1) / 2, which gives the factor 3 after
    // the second step and 6 after the third.
    EXPECT_NEAR(falling.physicsStates[1 - index].y, 20.0f / 900 * 3, 1e-5);
    EXPECT_NEAR(falling.physicsStates[index].y, 20.0f / 900 * 6, 1e-5);
}

// From 3.0 to -3.0 the direct way is 6 radians, but across the seam at pi it is only about 0.28.
// The older angle is therefore moved down a full turn to about -3.283 before blending, and at
// weight 0.5 the result is about -3.142.
TEST_F(UpdateTest, anglesInterpolateTheShortWayAcrossTheSeam) {
    gamelua::GameLua& lua = start();
    GameObject& turning = box("turning", 0, 0, 1, 1, 1);
    // Less than a step: the poses come from the snapshots alone.
    turning.physicsStates[1 - lua.snapshotIndex] = {0, 0, 3.0f};
    turning.physicsStates[lua.snapshotIndex] = {2, 4, -3.0f};
    // Half a step's worth of time: it sets the weight to about 0.5 without running a step that
    // would overwrite the poses written above.
    lua.update(0.5f / 30);
    ASSERT_EQ(number("calls.steps"), 0);
    const float w = lua.physicsTimeAccumulator * 29.999998f;
    EXPECT_NEAR(turning.x, 2 * w, 1e-5);
    EXPECT_NEAR(turning.y, 4 * w, 1e-5);
    EXPECT_NEAR(turning.angle, (3.0f - 6.2831855f) * (1 - w) - 3.0f * w, 1e-5);
    // A plain blend of 3.0 and -3.0 would stay between the two values, so an angle below -3.0
    // shows that the short way was taken.
    EXPECT_LT(turning.angle, -3.0f);
}

// With physics off the body, the wobble, the pass-through timer and the destroy timer all stand
// still, and no motion flags are written. The script's update, the touch count and levelTime go on
// as usual.
TEST_F(UpdateTest, physicsOffFreezesTheWorldButNotTheFrame) {
    gamelua::GameLua& lua = start(false);
    GameObject& falling = box("falling", 0, 0, 1, 1, 1, 6);
    falling.passThroughTimer = 1;
    // Shorter than the frame, so destroyPending staying true below shows that the timer is not run
    // down, rather than that it had time left.
    falling.startDestroyTimer(0.01f);
    lua.update(0.05f);
    EXPECT_EQ(number("calls.steps"), 0);
    EXPECT_EQ(falling.body->GetPosition().y, 0);
    EXPECT_EQ(falling.wobblePhase, 0);
    EXPECT_EQ(falling.passThroughTimer, 1);
    EXPECT_TRUE(falling.destroyPending);
    EXPECT_TRUE(evaluatesTrue(*state, "gamelua.hasMovingObjects == nil"));
    EXPECT_TRUE(evaluatesTrue(*state, "calls.updates == 1 and gamelua.touchcount == 0"));
    EXPECT_NEAR(lua.levelTime, 0.05f, 1e-6);
}

// On expiry the object's script table gets strength 0 and is entered in deadBlocks under its name,
// and destroyPending is cleared.
TEST_F(UpdateTest, anExpiredDestroyTimerKillsTheObjectOnce) {
    gamelua::GameLua& lua = start();
    GameObject& doomed = box("doomed", 0, 0, 1, 1, 1);
    doomed.startDestroyTimer(0.05f);
    lua.update(0.05f);
    EXPECT_TRUE(evaluatesTrue(*state, "gamelua.objects.world.doomed.strength == 0"));
    // Lua compares tables by identity, so this holds only if deadBlocks has the object's own table
    // and not a copy.
    EXPECT_TRUE(evaluatesTrue(*state, "gamelua.deadBlocks.doomed == gamelua.objects.world.doomed"));
    EXPECT_FALSE(doomed.destroyPending);
    // Undoes both marks by hand, so that a second kill in the next frame would show up in either
    // of them.
    run("gamelua.deadBlocks.doomed = nil gamelua.objects.world.doomed.strength = 5");
    lua.update(0.05f);
    EXPECT_TRUE(evaluatesTrue(
        *state, "gamelua.deadBlocks.doomed == nil and gamelua.objects.world.doomed.strength == 5"));
}

// Each case sets the velocity of one box and checks the flags the frame reports. Speed 5 counts as
// moving and speed 1 does not, while a spin of 2 counts in either direction. Exclusion by name
// affects hasMovingObjects only, and the tolerance flag stays set for an excluded object.
TEST_F(UpdateTest, motionReport) {
    struct Case {
        const char* what;
        float vx, spin, gravity;
        const char* exclusion;
        bool moving, aboveTolerance;
    };
    const Case cases[] = {
        {"fast", 5, 0, 20, "", true, true},
        {"slow", 1, 0, 20, "", false, false},
        // Either value of the entry keeps it out.
        {"excluded by false", 5, 0, 20, "gamelua.objects.doNotConsiderAsMovingObjects = {mover = false}",
         false, true},
        {"excluded by true", 5, 0, 20, "gamelua.objects.doNotConsiderAsMovingObjects = {mover = true}", false,
         true},
        {"an entry of another type", 5, 0, 20, "gamelua.objects.doNotConsiderAsMovingObjects = {mover = 1}",
         true, true},
        // Turning either way counts.
        {"spinning forwards", 0, 2, 0, "", true, false},
        {"spinning backwards", 0, -2, 0, "", true, false},
        {"weak gravity has no tolerance test", 5, 0, 10, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the GameLua of the previous case with its objects, so that each case reports a
        // single mover.
        game.reset();
        gamelua::GameLua& lua = start();
        lua.world->SetGravity({0, c.gravity});
        run(c.exclusion);
        GameObject& mover = box("mover", 0, 0, 1, 1, 1);
        mover.body->SetLinearVelocity({c.vx, 0});
        mover.body->SetAngularVelocity(c.spin);
        // No time passes, so no step runs and gravity cannot alter the velocities set above before
        // they are reported.
        lua.update(0.0f);
        EXPECT_EQ(evaluatesTrue(*state, "gamelua.hasMovingObjects"), c.moving);
        EXPECT_EQ(evaluatesTrue(*state, "gamelua.hasMovingObjectsAboveTolerance"), c.aboveTolerance);
        EXPECT_TRUE(evaluatesTrue(*state, "gamelua.hasAwakeObjects"));
        EXPECT_TRUE(
            evaluatesTrue(*state, "calls.props.mover.sleeping == false and calls.props.mover.out == false"));
    }
}

// Once an object has set the flags, the later ones are still reported, each through the function the
// scripts hold at that moment.
TEST_F(UpdateTest, everyObjectIsReportedAfterTheFlagsAreSet) {
    gamelua::GameLua& lua = start();
    // The hook replaces itself during its first call. If the report held on to the function it
    // started with, b and c would be added to calls.first instead of calls.later.
    run("gamelua.objects.doNotConsiderAsMovingObjects = {b = true}\n"
        "gamelua.updateObjectProperties = function(name)\n"
        "  calls.first = (calls.first or '') .. name\n"
        "  gamelua.updateObjectProperties = function(later) calls.later = (calls.later or '') .. later end\n"
        "end");
    // a and b move and c rests. The boxes stand 3 units apart, so they do not touch.
    for (const char* name : {"a", "b", "c"})
        box(name, 0, float(name[0] - 'a') * 3, 1, 1, 1)
            .body->SetLinearVelocity({name[0] == 'c' ? 0.f : 5.f, 0});
    lua.update(0.0f);
    EXPECT_TRUE(evaluatesTrue(*state, "calls.first == 'a' and calls.later == 'bc'"));
    EXPECT_TRUE(evaluatesTrue(*state, "gamelua.hasMovingObjects and gamelua.hasMovingObjectsAboveTolerance"));
}

// The report goes on in name order past objects that the script removes, the reported one among them.
TEST_F(UpdateTest, objectsTheReportRemovesAreNotReportedOrTouchedAgain) {
    // a removes itself while it is being reported, and b removes both c, which is still to come,
    // and itself. The report therefore has to carry on without relying on the entry it has just
    // handled or the one that followed it.
    gamelua::GameLua& lua = start();
    run("gamelua.objects.dynamic = {}\n"
        "gamelua.updateObjectProperties = function(name)\n"
        "  calls.seen = (calls.seen or '') .. name\n"
        "  if name == 'a' then gamelua.removeObject('a') end\n"
        "  if name == 'b' then gamelua.removeObject('c'); gamelua.removeObject('b') end\n"
        "end");
    for (const char* name : {"a", "b", "c", "d"})
        box(name, float(name[0] - 'a') * 3, 0, 1, 1, 1).body->SetLinearVelocity({5, 0});
    lua.update(0.05f);
    EXPECT_TRUE(evaluatesTrue(*state, "calls.seen == 'abd' and gamelua.hasMovingObjects"));
    EXPECT_EQ(lua.objects.size(), 1u);
    lua.update(0.05f);
    // The string keeps growing over both frames, so the second frame has added only d, the one
    // object left.
    EXPECT_TRUE(evaluatesTrue(*state, "calls.seen == 'abdd'"));
}

// The flags are written as false, not left nil, even when there is nothing to report.
TEST_F(UpdateTest, noObjectsReportsNothingMoving) {
    gamelua::GameLua& lua = start();
    lua.update(0.05f);
    EXPECT_TRUE(evaluatesTrue(*state,
                              "gamelua.hasMovingObjects == false and gamelua.hasAwakeObjects == false and "
                              "gamelua.hasMovingObjectsAboveTolerance == false"));
}

// The box at x = 20 lies beyond the limit of 10. It is still reported, with its true position and
// out set.
TEST_F(UpdateTest, objectsOutsideTheLevelLimitsAreOutOfBounds) {
    gamelua::GameLua& lua = start();
    lua.levelLimits = {-10, 10, -1000};
    box("away", 20, 0, 1, 1, 1);
    lua.update(0.0f);
    EXPECT_TRUE(evaluatesTrue(*state, "calls.props.away.out == true and calls.props.away.x == 20"));
}

// Collider type 4 gets the bullet flag and type 3 does not. The frame is long enough for one step,
// as the flag is set when that step's snapshot is taken.
TEST_F(UpdateTest, projectilesBecomeBulletsAtTheirSnapshot) {
    gamelua::GameLua& lua = start();
    GameObject& shot = box("shot", 0, 0, 1, 1, 1, 4);
    GameObject& block = box("block", 5, 0, 1, 1, 1, 3);
    lua.update(0.05f);
    EXPECT_TRUE(shot.body->IsBullet());
    EXPECT_FALSE(block.body->IsBullet());
}

// A kept velocity needs both the pending values on the object and its entry in
// keptVelocityObjects. The box starts at rest without gravity, so a speed of 3 can only come from
// the pending value, and the flag is cleared once it is applied.
TEST_F(UpdateTest, keptVelocitiesApplyAfterTheStep) {
    gamelua::GameLua& lua = start();
    lua.world->SetGravity({0, 0});
    GameObject& kept = box("kept", 0, 0, 1, 1, 1);
    kept.pendingVelocity = true;
    kept.pendingVelocityX = 3;
    lua.keptVelocityObjects.push_back(&kept);
    lua.update(0.05f);
    EXPECT_FLOAT_EQ(kept.body->GetLinearVelocity().x, 3);
    EXPECT_FALSE(kept.pendingVelocity);
}

// Positive y points down: the boxes start at y = 5 to 2 and fall towards the ground at y = 10.
// They stand 2 apart in x and are 1 wide, so they land side by side without stacking.
TEST_F(UpdateTest, boxesOnAGroundFallAndSettle) {
    gamelua::GameLua& lua = start();
    box("ground", 0, 10, 40, 1, 0, 2);
    for (int i = 0; i < 4; ++i)
        box("box" + std::to_string(i), float(i * 2 - 3), float(5 - i), 1, 1, 1);
    bool movedAtAll = false;
    for (int i = 0; i < 20; ++i) {
        lua.update(1.0f / 30);
        movedAtAll |= evaluatesTrue(*state, "gamelua.hasMovingObjects");
    }
    // Without this check the loop below could end at once for a world in which nothing had ever
    // moved.
    EXPECT_TRUE(movedAtAll);
    // Still, and then asleep.
    int frames = 0;
    // The limit of 900 frames, 30 s of game time, turns a world that never comes to rest into a
    // failure instead of an endless loop.
    while (evaluatesTrue(*state, "gamelua.hasMovingObjects or gamelua.hasAwakeObjects") && frames < 900) {
        lua.update(1.0f / 30);
        ++frames;
    }
    EXPECT_LT(frames, 900);
    for (int i = 0; i < 4; ++i) {
        const GameObject& resting = *lua.objects["box" + std::to_string(i)];
        // Half the box, the ground's half height and both skins above the ground's centre, and the drawn
        // pose with it.
        EXPECT_NEAR(resting.body->GetPosition().y, 9.0f - 2 * physics::POLYGON_SKIN, 0.05f);
        EXPECT_NEAR(resting.y, resting.body->GetPosition().y, 0.05f);
    }
}

// The offset is added to each touch, so x = 10 becomes 15 and 30 becomes 35. An offset that is not
// a number counts as 0, which leaves y at 20. Touches are numbered from 1 in the order they began.
TEST_F(UpdateTest, touchesAndTheirOffsetsReachTheScripts) {
    gamelua::GameLua& lua = start(false);
    run("gamelua.g_touchesOffsetX = 5 gamelua.g_touchesOffsetY = 'not a number'");
    data->app.onTouchBegan({10, 20, 1});
    data->app.onTouchBegan({30, 40, 2});
    lua.update(0.01f);
    EXPECT_TRUE(evaluatesTrue(*state, "gamelua.touchcount == 2 and gamelua.touches[1].x == 15 and "
                                      "gamelua.touches[1].y == 20 and gamelua.touches[2].x == 35"));
    EXPECT_TRUE(
        evaluatesTrue(*state, "gamelua.g_updatedScreenWidth == " + std::to_string(context->getWidth())));
    EXPECT_TRUE(evaluatesTrue(*state, "gamelua.zooming == false"));
}

TEST_F(UpdateTest, safeToQuitFollowsTheScriptsFlag) {
    gamelua::GameLua& lua = start(false);
    run("gamelua.g_safeToQuit = true");
    lua.update(0.01f);
    EXPECT_TRUE(lua.isSafeToQuit());
    // Only the boolean true counts; the number 1 turns the answer back to false.
    run("gamelua.g_safeToQuit = 1");
    lua.update(0.01f);
    EXPECT_FALSE(lua.isSafeToQuit());
}

// The factor of 2 makes 0.12 s of physics time out of 0.06 s, enough for three steps where the
// plain time would pay for one. The script still gets 0.06.
TEST_F(UpdateTest, thePhysicsSpeedFactorScalesPhysicsTimeOnly) {
    gamelua::GameLua& lua = start();
    run("gamelua.physicsSpeedFactor = 2");
    lua.update(0.06f);
    EXPECT_EQ(number("calls.steps"), 3);
    EXPECT_NEAR(number("calls.dt"), 0.06, 1e-6);
}

TEST_F(UpdateTest, missingObjectTablesRaiseTheTableError) {
    gamelua::GameLua& lua = start();
    // A timer of 0 runs out in the next frame, and the kill then needs the world table. The box
    // has to be added first, since box() itself enters it in that table.
    box("doomed", 0, 0, 1, 1, 1).startDestroyTimer(0);
    run("gamelua.objects.world = 3");
    EXPECT_EQ(thrownText<lua::LuaException>([&] { lua.update(0.05f); }),
              "Tried to get a Lua table from index 'world', but type was NUMBER");
}

// The update looks up objects.joints first and then the joint's own entry by name. The error names
// the level that failed, so the two halves of the test differ in the index they report.
TEST_F(UpdateTest, aJointRecordWithoutItsScriptTablesRaisesTheTableError) {
    gamelua::GameLua& lua = start();
    lua.joints.push_back({"hinge", "a", "b", nullptr, 2});
    EXPECT_EQ(thrownText<lua::LuaException>([&] { lua.update(0.05f); }),
              "Tried to get a Lua table from index 'joints', but type was NIL");
    run("gamelua.objects.joints = {hinge = 1}");
    EXPECT_EQ(thrownText<lua::LuaException>([&] { lua.update(0.05f); }),
              "Tried to get a Lua table from index 'hinge', but type was NUMBER");
}

TEST_F(UpdateTest, teleportersRunWithPhysicsAndGoWhenDone) {
    gamelua::GameLua& lua = start(false);
    GameObject& traveller = box("traveller", 0, 0, 1, 1, 1);
    lua.teleporters["traveller"] = std::make_unique<ObjectTeleporter>("traveller", &traveller, 7, 8, 0, 0, 0);
    lua.update(0.01f);
    EXPECT_EQ(lua.teleporters.size(), 1u);
    lua.physicsEnabled = true;
    // Two frames of 0.01 s do not add up to a step, so the teleporter acts in the frame itself
    // without waiting for a physics step.
    lua.update(0.01f);
    EXPECT_TRUE(lua.teleporters.empty());
    EXPECT_FLOAT_EQ(traveller.body->GetPosition().x, 7);
}

// An error in the script's update is passed on to the caller of GameLua::update and not swallowed.
TEST_F(UpdateTest, aScriptErrorLeavesTheFrame) {
    gamelua::GameLua& lua = start(false);
    run("gamelua.update = function() error('broken frame') end");
    EXPECT_THROW(lua.update(0.01f), lua::LuaException);
}

TEST_F(UpdateTest, theCrossFadeEndsWithTheCurrentThemeOpaque) {
    gamelua::GameLua& lua = start(false);
    lua::LuaTable themeTable(state.get());
    themeTable.set("color", lua::LuaTable(state.get()));
    themeTable.set("layers", lua::LuaTable(state.get()));
    lua.theme = new ThemeData(themeTable, 100, 100, false, nullptr);
    lua.previousTheme = new ThemeData(themeTable, 100, 100, false, nullptr);
    lua.update(0.1f);
    // a = (1 - 0.1) - 2 * 1 * 0.1
    ASSERT_TRUE(lua.previousTheme);
    EXPECT_NEAR(lua.previousTheme->alpha, 0.7f, 1e-6);
    // The two alphas add up to 1, so the new theme is at 1 - 0.7 = 0.3.
    EXPECT_NEAR(lua.theme->alpha, 0.3f, 1e-6);
    // Runs until the old theme is dropped; the bound of ten frames keeps a fade that does not
    // finish from hanging the test.
    for (int i = 0; i < 10 && lua.previousTheme; ++i)
        lua.update(0.1f);
    EXPECT_FALSE(lua.previousTheme);
    EXPECT_EQ(lua.theme->alpha, 1.0f);
}

} // namespace
