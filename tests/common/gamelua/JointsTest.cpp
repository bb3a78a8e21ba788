/*
 * Drives the joint functions of the Lua API and checks three places that have to agree: the Box2D
 * world, the C++ records in game->joints and game->linkJoints, and the Lua tables under
 * gamelua.objects.joints with their jointCount. Types 1 to 4 make distance, weld, revolute and
 * prismatic joints in the world. Type 5 is a link, which is kept in its own list and has no Box2D
 * joint. Tests create joints by script, move or step bodies directly, then compare the three
 * places.
 */
#include "ObjectsFixture.h"

#include "gamelua/Joints.h"
#include "objects/GameObject.h"

#include <cmath>
#include <string>

namespace {

// Two dynamic boxes "a" at (0, 0) and "b" at (4, 0), a static "ground" at (0, 10), a decoration
// "deco"; no gravity unless a test wants it. destroyJointDeferred records its calls in `deferred`.
class JointsTest : public gamelua_test::ObjectsTest {
protected:
    // The base SetUp() comes first because it provides the game and the Lua state used here. Of
    // the boxes, "ground" differs by the 0 in its seventh argument, where the moving ones have 1.
    void SetUp() override {
        ObjectsTest::SetUp();
        game->world->SetGravity(b2Vec2(0, 0));
        run("gamelua.createBox('a', '', 0, 0, 1, 1, 1, 0, 0, true, false, 0)"
            "gamelua.createBox('b', '', 4, 0, 1, 1, 1, 0, 0, true, false, 0)"
            "gamelua.createBox('ground', '', 0, 10, 1, 1, 0, 0, 0, true, false, 0)"
            "gamelua.createNonPhysical('deco', '', 0, 0, 1, 1, 0)"
            "deferred = ''"
            "gamelua.destroyJointDeferred = function(name) deferred = deferred .. name .. ';' end");
    }
    // Counts recorded joints in order of creation, without links. at() throws for an index that
    // has no record.
    b2Joint* joint(size_t i) { return game->joints.at(i).joint; }
    // One step is 1/30 second with 10 velocity and 10 position iterations, so 300 steps simulate
    // ten seconds.
    void step(int steps) {
        for (int i = 0; i < steps; ++i)
            game->world->Step(1.f / 30, 10, 10);
    }
};

TEST_F(JointsTest, defaultsOfEachType) {
    run("gamelua.createJoint('rev', {type = 3, end1 = 'a', end2 = 'b', x1 = 1})"
        "gamelua.createJoint('pri', {type = 4, end1 = 'a', end2 = 'b', worldAxisX = 1})"
        "gamelua.createJoint('dist', {type = 1, end1 = 'a', end2 = 'b', x1 = 0.5, x2 = -0.5})"
        "gamelua.createJoint('weld', {type = 2, end1 = 'a', end2 = 'b', breakable = true, breakForce = 3})"
        "gamelua.createJoint('link', {type = 5, end1 = 'a', end2 = 'nobody'})");
    // A revolute joint starts with limit and motor off, yet its range of 0 to pi and its torque
    // are already set, so switching either on later has values to work with.
    auto* rev = static_cast<b2RevoluteJoint*>(joint(0));
    EXPECT_FALSE(rev->IsLimitEnabled());
    EXPECT_FALSE(rev->IsMotorEnabled());
    EXPECT_EQ(rev->GetLowerLimit(), 0.f);
    EXPECT_FLOAT_EQ(rev->GetUpperLimit(), 3.1415927f);
    EXPECT_EQ(rev->GetMaxMotorTorque(), 10000.f);
    // Body "a" is at the origin, so x1 = 1 puts the anchor at world (1, 0).
    EXPECT_EQ(rev->GetAnchorA(), b2Vec2(1, 0));
    auto* pri = static_cast<b2PrismaticJoint*>(joint(1));
    // A prismatic joint defaults the other way: limit and motor are both on, but with speed 0 the
    // motor only holds the body in place.
    EXPECT_TRUE(pri->IsLimitEnabled());
    EXPECT_TRUE(pri->IsMotorEnabled());
    EXPECT_EQ(pri->GetUpperLimit(), 5.f);
    EXPECT_EQ(pri->GetMotorSpeed(), 0.f);
    EXPECT_EQ(pri->GetMaxMotorForce(), 10000.f);
    auto* dist = static_cast<b2DistanceJoint*>(joint(2));
    // Anchor coordinates are offsets from the bodies: 0 + 0.5 and 4 - 0.5 give 0.5 and 3.5, which
    // are 3 apart.
    EXPECT_FLOAT_EQ(dist->GetLength(), 3.f);
    EXPECT_GT(dist->GetStiffness(), 0.f);
    // Box2D 2.4 stores stiffness and damping in the joint, so the frequency and damping ratio are
    // read from the record.
    EXPECT_EQ(game->joints.at(2).frequency, 4.f);
    EXPECT_EQ(game->joints.at(2).dampingRatio, 0.5f);
    EXPECT_EQ(joint(3)->GetType(), e_weldJoint);
    // Five joints were created but the world holds four, because the link exists only as a record.
    // The jointCount checked below includes it and is 5.
    EXPECT_EQ(game->world->GetJointCount(), 4);
    ASSERT_EQ(game->linkJoints.size(), 1u);
    EXPECT_EQ(game->linkJoints[0].joint, nullptr);
    EXPECT_EQ(game->joints[0].coordType, 2);

    const std::string j = "gamelua.objects.joints.";
    // The defaults are written to the Lua table too, so scripts can read values they did not pass.
    // Fields that were not given and have no default for the type stay nil, such as breakable on
    // "rev" or motor on "link".
    const std::string checks[] = {
        j + "rev.limit == false and " + j + "rev.upperLimit > 3.14 and " + j + "rev.backAndForth == false",
        j + "rev.name == 'rev' and " + j + "rev.end2 == 'b' and " + j + "rev.type == 3 and " + j +
            "rev.coordType == 2",
        j + "rev.x1 == 1 and " + j + "rev.y2 == 0 and " + j + "rev.collideConnected == false",
        j + "pri.limit == true and " + j + "pri.motor == true and " + j + "pri.maxTorque == 10000",
        j + "pri.backAndForth == true and " + j + "pri.worldAxisX == 1 and " + j + "pri.worldAxisY == 0",
        j + "dist.frequency == 4 and " + j + "dist.dampingRatio == 0.5 and " + j + "dist.x2 == -0.5",
        j + "weld.breakable == true and " + j + "weld.breakForce == 3 and " + j + "rev.breakable == nil",
        j + "link.destroyTimer == 1 and " + j + "link.type == 5 and " + j + "link.motor == nil",
        "gamelua.objects.jointCount == 5",
    };
    for (const std::string& check : checks)
        EXPECT_TRUE(is(check)) << check;

    // A link whose second end is no object cannot be destroyed by name.
    run("gamelua.destroyJoint('link')");
    EXPECT_EQ(game->linkJoints.size(), 1u);
    EXPECT_TRUE(is(j + "link ~= nil and gamelua.objects.jointCount == 5"));

    // The rest length stays what the anchors were apart at creation.
    object("b").body->SetTransform(b2Vec2(10, 0), 0);
    // GetLength() is the rest length, not the present distance. With "b" at x = 10 the anchors are
    // 9 apart, and the value is still 3.
    EXPECT_FLOAT_EQ(dist->GetLength(), 3.f);
}

TEST_F(JointsTest, jointParametersChangeInTheirOrder) {
    run("gamelua.createJoint('pri', {type = 4, end1 = 'a', end2 = 'b', worldAxisY = 2})"
        "gamelua.createJoint('rev', {type = 3, end1 = 'a', end2 = 'b'})"
        "gamelua.createJoint('dist', {type = 1, end1 = 'a', end2 = 'b', frequency = 0})"
        "gamelua.createJoint('weld', {type = 2, end1 = 'a', end2 = 'b'})");
    auto* pri = static_cast<b2PrismaticJoint*>(joint(0));
    // Switching motor and limit off does not block the other values: speed, torque and range are
    // stored in the same call.
    run("gamelua.setJointParameters({name = 'pri', motor = false, motorSpeed = 2, maxTorque = 5, limit = "
        "false,"
        " lowerLimit = 7, upperLimit = 9})");
    EXPECT_FALSE(pri->IsMotorEnabled());
    EXPECT_EQ(pri->GetMotorSpeed(), 2.f);
    EXPECT_EQ(pri->GetMaxMotorForce(), 5.f);
    EXPECT_FALSE(pri->IsLimitEnabled());
    // Lower above the old upper, then the new upper: the pair as a whole.
    EXPECT_EQ(pri->GetLowerLimit(), 7.f);
    EXPECT_EQ(pri->GetUpperLimit(), 9.f);
    EXPECT_TRUE(
        is("gamelua.objects.joints.pri.lowerLimit == 7 and gamelua.objects.joints.pri.motor == false"));
    // A limit given alone is paired with the one already set, so the range becomes 7 to 8. The
    // speed is a string and is ignored without an error, which leaves it at 2.
    run("gamelua.setJointParameters({name = 'pri', upperLimit = 8, motorSpeed = 'fast'})");
    EXPECT_EQ(pri->GetLowerLimit(), 7.f);
    EXPECT_EQ(pri->GetUpperLimit(), 8.f);
    EXPECT_EQ(pri->GetMotorSpeed(), 2.f);

    auto* rev = static_cast<b2RevoluteJoint*>(joint(1));
    run("gamelua.setJointParameters({name = 'rev', motor = true, maxTorque = 50, limit = true, lowerLimit = "
        "-1})");
    EXPECT_TRUE(rev->IsMotorEnabled());
    EXPECT_EQ(rev->GetMaxMotorTorque(), 50.f);
    EXPECT_TRUE(rev->IsLimitEnabled());
    EXPECT_EQ(rev->GetLowerLimit(), -1.f);
    // No upper limit was passed, so the default of pi stays.
    EXPECT_FLOAT_EQ(rev->GetUpperLimit(), 3.1415927f);
    EXPECT_TRUE(
        is("gamelua.objects.joints.rev.maxTorque == 50 and gamelua.objects.joints.rev.limit == true"));

    // A rigid distance joint becomes a spring and back; the record keeps what 2.4 cannot answer.
    auto* dist = static_cast<b2DistanceJoint*>(joint(2));
    // Frequency 0 means a rigid rod: no stiffness, and minimum and maximum length both equal to
    // the 4 between the bodies.
    EXPECT_EQ(dist->GetStiffness(), 0.f);
    EXPECT_FLOAT_EQ(dist->GetMaxLength(), 4.f);
    run("gamelua.setJointParameters({name = 'dist', frequency = 2})");
    EXPECT_GT(dist->GetStiffness(), 0.f);
    // A spring must be free to stretch, so the maximum length is opened to a huge value. Left at
    // 4, it would still act as a stop.
    EXPECT_GT(dist->GetMaxLength(), 1e30f);
    // At a fixed frequency the damping coefficient is proportional to the ratio. Going from the
    // default 0.5 to 1 therefore has to double it, which also shows that the frequency of 2 was
    // kept.
    const float damping = dist->GetDamping();
    run("gamelua.setJointParameters({name = 'dist', dampingRatio = 1})");
    EXPECT_FLOAT_EQ(dist->GetDamping(), 2 * damping);
    EXPECT_EQ(game->joints.at(2).frequency, 2.f);
    EXPECT_TRUE(
        is("gamelua.objects.joints.dist.dampingRatio == 1 and gamelua.objects.joints.dist.frequency == 2"));
    run("gamelua.setJointParameters({name = 'dist', frequency = 0})");
    EXPECT_EQ(dist->GetStiffness(), 0.f);
    // Back at frequency 0 the minimum length closes to 4 again, so the change to a spring did not
    // lose the original length.
    EXPECT_FLOAT_EQ(dist->GetMinLength(), 4.f);

    // Welds and unknown names take nothing; bad values change nothing.
    run("gamelua.setJointParameters({name = 'weld', motor = true}) gamelua.setJointParameters({name = 'x'})");
    // The lower limit 10 is above the current upper limit 8, so the call fails. The speed in the
    // same call is valid, but it must not be applied either.
    EXPECT_NE(
        error("gamelua.setJointParameters({name = 'pri', motorSpeed = 3, lowerLimit = 10})").find("\"pri\""),
        std::string::npos);
    EXPECT_NE(
        error("gamelua.setJointParameters({name = 'rev', motor = false, upperLimit = 0/0})").find("\"rev\""),
        std::string::npos);
    EXPECT_FALSE(error("gamelua.setJointParameters({name = 'dist', frequency = -1})").empty());
    // These three hold because a refused call leaves the joint as it was: the speed is still 2
    // instead of 3, the motor still on, and the frequency still 0.
    EXPECT_EQ(pri->GetMotorSpeed(), 2.f);
    EXPECT_TRUE(rev->IsMotorEnabled());
    EXPECT_EQ(game->joints.at(2).frequency, 0.f);
}

TEST_F(JointsTest, motorsReverseAtLimitsOnlyWithBothOn) {
    struct Case {
        const char* params;
        // How far "b" is moved along the axis after the joint is made, measured from its start at
        // x = 4.
        float translation;
        float speedAfter;
    };
    // The default range is 0 to 5. At 5.5 with speed 1 the motor is past the upper end and turns
    // round; at 4 it is inside and goes on. At 5.5 with speed -1 it is already heading back, so a
    // second reversal would drive it outwards again. The last two cases lack the limit or the
    // motor and keep their speed.
    const Case cases[] = {
        {"motorSpeed = 1", 5.5f, -1},
        {"motorSpeed = 1", 4, 1},
        {"motorSpeed = -1", -0.5f, 1},
        {"motorSpeed = -1", 5.5f, -1},
        {"motorSpeed = 1, limit = false", 5.5f, 1},
        {"motorSpeed = 1, motor = false", 5.5f, 1},
    };
    for (const Case& c : cases) {
        // The joint takes its zero position from where the bodies are at creation, so "b" goes
        // back to its start before each case.
        object("b").body->SetTransform(b2Vec2(4, 0), 0);
        run(std::string("gamelua.createJoint('pri', {type = 4, end1 = 'a', end2 = 'b', worldAxisX = 1, ") +
            c.params + "})");
        object("b").body->SetTransform(b2Vec2(4 + c.translation, 0), 0);
        // The second call uses a name that does not exist and has to pass quietly.
        run("gamelua.checkJointLimits('pri') gamelua.checkJointLimits('none')");
        EXPECT_EQ(static_cast<b2PrismaticJoint*>(joint(0))->GetMotorSpeed(), c.speedAfter) << c.params;
        // Removing the joint frees the name and makes the next one joint(0) again.
        run("gamelua.destroyJoint('pri')");
    }
    // Motor and limit are switched on explicitly because a revolute joint starts with both off.
    run("gamelua.createJoint('rev', {type = 3, end1 = 'a', end2 = 'b', motor = true, motorSpeed = 2, limit = "
        "true,"
        " upperLimit = 0.5})");
    // An angle of 1 radian is beyond the upper limit of 0.5, so the speed of 2 becomes -2.
    object("b").body->SetTransform(b2Vec2(4, 0), 1);
    run("gamelua.checkJointLimits('rev')");
    EXPECT_EQ(static_cast<b2RevoluteJoint*>(joint(0))->GetMotorSpeed(), -2.f);
}

TEST_F(JointsTest, destroyingJointsAndLinks) {
    // The count is overwritten with a string to see that destroying a joint copes with a value
    // that is no number.
    run("gamelua.createJoint('w', {type = 2, end1 = 'a', end2 = 'b'})"
        "gamelua.createJoint('link', {type = 5, end1 = 'a', end2 = 'b', destroyTimer = 3})"
        "gamelua.objects.jointCount = 'x'");
    run("gamelua.destroyJoint('w')");
    EXPECT_EQ(game->world->GetJointCount(), 0);
    EXPECT_TRUE(game->joints.empty());
    // The string has been replaced by 0, and the count goes on from there without a floor: the
    // link brings it to -1.
    EXPECT_TRUE(is("gamelua.objects.joints.w == nil and gamelua.objects.jointCount == 0"));
    // The second call finds no link of that name and changes nothing, so the count drops once, not
    // twice.
    run("gamelua.destroyJoint('link') gamelua.destroyJoint('link')");
    EXPECT_TRUE(game->linkJoints.empty());
    // Destroying a link also schedules its second end for destruction, with the link's
    // destroyTimer of 3 as the delay. The first end is left alone.
    EXPECT_TRUE(object("b").destroyPending);
    EXPECT_EQ(object("b").destroyDelay, 3.f);
    EXPECT_FALSE(object("a").destroyPending);
    EXPECT_TRUE(is("gamelua.objects.joints.link == nil and gamelua.objects.jointCount == -1"));

    // The frame drops recorded joints of a body; joints without a record stay.
    run("gamelua.createJoint('w2', {type = 2, end1 = 'a', end2 = 'b'})");
    // This weld is made directly in the world, so neither the records nor the Lua table know about
    // it.
    b2WeldJointDef def;
    def.Initialize(object("b").body, object("ground").body, b2Vec2(0, 5));
    game->world->CreateJoint(&def);
    game->jointsApi->destroyJointsOfBody(object("b").body);
    EXPECT_TRUE(game->joints.empty());
    // Both welds were attached to "b". The recorded one is gone, and the one that remains is the
    // weld without a record.
    EXPECT_EQ(game->world->GetJointCount(), 1);
    EXPECT_TRUE(is("gamelua.objects.joints.w2 == nil"));
    // Passing a joint that has no record has no effect, and the joint stays in the world.
    game->jointsApi->destroyJointRecord(game->world->GetJointList());
    EXPECT_EQ(game->world->GetJointCount(), 1);
}

TEST_F(JointsTest, breakableJointsAskTheScript) {
    run("gamelua.createJoint('j1', {type = 2, end1 = 'a', end2 = 'b', breakable = true, breakForce = 10})"
        "gamelua.createJoint('j2', {type = 1, end1 = 'b', end2 = 'a', breakable = true})"
        "gamelua.createJoint('j3', {type = 3, end1 = 'a', end2 = 'b', breakable = 'yes', breakForce = 1})"
        "gamelua.createJoint('j4', {type = 3, end1 = 'b', end2 = 'ground', breakable = true, breakForce = 1})"
        "gamelua.createJoint('l1', {type = 5, end1 = 'deco', end2 = 'a', breakable = true, breakForce = "
        "10})");
    // At exactly 10, j1 and l1 hold because the force must exceed breakForce. j2 gave no
    // breakForce, so this force is enough. j3 is skipped since breakable is a string, not true,
    // and j4 is not attached to "a".
    run("gamelua.destroyBreakableJoints('a', 10)");
    EXPECT_TRUE(is("deferred == 'j2;'"));
    run("deferred = '' gamelua.destroyBreakableJoints('a', 10.5)");
    // Joints come first in order of creation, then links. A link counts for its second end too, as
    // l1 does here.
    EXPECT_TRUE(is("deferred == 'j1;j2;l1;'"));
    // The script may destroy joints while it is asked; those are not asked again.
    run("deferred = '' gamelua.destroyJointDeferred = function(name) deferred = deferred .. name .. ';'"
        " gamelua.destroyJoint('j2') gamelua.destroyJoint(name) end"
        " gamelua.destroyBreakableJoints('a', 11)");
    // While j1 is being asked about, the script destroys j2 and then j1. The loop must therefore
    // cope with the list shrinking under it, skip j2 and still reach l1.
    EXPECT_TRUE(is("deferred == 'j1;l1;'"));
    // j3 and j4 are left.
    EXPECT_EQ(game->joints.size(), 2u);
}

TEST_F(JointsTest, jointListsNameJointsNotLinks) {
    run("gamelua.createJoint('j1', {type = 2, end1 = 'a', end2 = 'b'})"
        "gamelua.createJoint('j2', {type = 2, end1 = 'ground', end2 = 'a'})"
        "gamelua.createJoint('j3', {type = 2, end1 = 'b', end2 = 'ground'})"
        "gamelua.createJoint('l1', {type = 5, end1 = 'a', end2 = 'b'})"
        "list = gamelua.getJointList('a')");
    // The list maps each name to itself. It finds "a" at either end of a joint, which is why j2 is
    // included, and leaves out j3, which does not touch "a".
    EXPECT_TRUE(is("list.j1 == 'j1' and list.j2 == 'j2' and list.j3 == nil and list.l1 == nil"));
    // An object without a body gets an empty table, not nil; next() returning nil is the test for
    // empty.
    EXPECT_TRUE(is("next(gamelua.getJointList('deco')) == nil"));
}

TEST_F(JointsTest, pendingWeldsReplaceRecordedJointsOfTheSecondBody) {
    run("gamelua.createJoint('j1', {type = 3, end1 = 'b', end2 = 'ground'})"
        "gamelua.createJoint('j2', {type = 3, end1 = 'a', end2 = 'ground'})");
    b2Body* a = object("a").body;
    b2Body* b = object("b").body;
    // A joint of "b" without a record, to show that the weld clears only recorded ones.
    b2WeldJointDef unrecorded;
    unrecorded.Initialize(b, object("ground").body, b2Vec2(0, 5));
    game->world->CreateJoint(&unrecorded);
    // The pair is ordered: joints of the second body, "b", are replaced, while those of the first,
    // "a", are kept.
    game->pendingWelds.emplace_back(a, b);
    game->jointsApi->weldPendingBodies();
    EXPECT_TRUE(game->pendingWelds.empty());
    ASSERT_EQ(game->joints.size(), 1u);
    EXPECT_EQ(game->joints[0].name, "j2");
    EXPECT_TRUE(is("gamelua.objects.joints.j1 == nil and gamelua.objects.joints.j2 ~= nil"));
    // What remains is j2, the unrecorded weld and the new weld.
    EXPECT_EQ(game->world->GetJointCount(), 3);
    // The new weld, made last, is first in the world's list, anchored half way.
    b2Joint* weld = game->world->GetJointList();
    EXPECT_EQ(weld->GetType(), e_weldJoint);
    // The midpoint of (0, 0) and (4, 0).
    EXPECT_EQ(weld->GetAnchorA(), b2Vec2(2, 0));
    EXPECT_FALSE(weld->GetCollideConnected());
    // Welds made here have no record and survive another weld of the same pair.
    game->pendingWelds.emplace_back(a, b);
    game->jointsApi->weldPendingBodies();
    EXPECT_EQ(game->world->GetJointCount(), 4);
}

TEST_F(JointsTest, anchorsAreWrittenOnlyForWorldCoordinateRecords) {
    run("gamelua.createJoint('local', {type = 3, end1 = 'a', end2 = 'b', x1 = 1})"
        "gamelua.createJoint('world', {type = 3, end1 = 'a', end2 = 'b', x1 = 2})");
    // createJoint() gives records coordType 2, so the other kind is set by hand on "world" alone.
    game->joints.at(1).coordType = 1;
    object("a").body->SetTransform(b2Vec2(0, 3), 0);
    game->jointsApi->updateJointAnchors();
    // The name needs brackets and quotes because local is a Lua keyword. This record keeps its
    // offsets although its body has moved.
    EXPECT_TRUE(is("gamelua.objects.joints['local'].x1 == 1 and gamelua.objects.joints['local'].y1 == 0"));
    // Moving "a" up by 3 carries its anchor from (2, 0) to (2, 3). The anchor on "b" stays at (2,
    // 0), so the two ends are written separately.
    EXPECT_TRUE(is("gamelua.objects.joints.world.x1 == 2 and gamelua.objects.joints.world.y1 == 3"));
    EXPECT_TRUE(is("gamelua.objects.joints.world.x2 == 2 and gamelua.objects.joints.world.y2 == 0"));
    run("gamelua.objects.joints['local'] = false");
    // The broken entry belongs to the record whose anchors are not written, so its table is
    // fetched before that matters, and an entry that is no table throws.
    EXPECT_THROW(game->jointsApi->updateJointAnchors(), lua::LuaException);
}

TEST_F(JointsTest, distanceJointsHoldTheirLength) {
    // Gravity points towards positive y, so "bob" at y = 13 hangs below "ground" at y = 10.
    game->world->SetGravity(b2Vec2(0, 20));
    run("gamelua.createBox('bob', '', 0, 13, 0.5, 0.5, 1, 0, 0, true, false, 0)"
        "gamelua.createBox('pivot', '', 20, 10, 1, 1, 0, 0, 0, true, false, 0)"
        "gamelua.createBox('rod', '', 23, 10, 0.5, 0.5, 1, 0, 0, true, false, 0)"
        "gamelua.createJoint('spring', {type = 1, end1 = 'ground', end2 = 'bob'})"
        "gamelua.createJoint('rigid', {type = 1, end1 = 'pivot', end2 = 'rod', frequency = 0})");
    step(300);
    const b2Vec2 ground = object("ground").body->GetPosition();
    const float spring = (object("bob").body->GetPosition() - ground).Length();
    // A pendulum, still swinging.
    const float rigid = (object("rod").body->GetPosition() - object("pivot").body->GetPosition()).Length();
    // The spring sags a little under its weight at 4 Hz and comes to rest.
    EXPECT_NEAR(spring, 3.f, 0.1f);
    EXPECT_LT(object("bob").body->GetLinearVelocity().Length(), 0.05f);
    // Box2D lets constraints drift by its linear slop, so a rigid joint cannot be held to a
    // tighter bound.
    EXPECT_NEAR(rigid, 3.f, b2_linearSlop);
}

TEST_F(JointsTest, badJointsAreRefusedOrWarned) {
    run("gamelua.createJoint('taken', {type = 2, end1 = 'a', end2 = 'b'})"
        "gamelua.createJoint('taken2', {type = 5, end1 = 'a', end2 = 'b'})");
    // Each set breaks one rule: the type must be a whole number from 1 to 5, a prismatic joint
    // needs a finite axis that is not zero, and the two ends must differ. Limits must be in order,
    // also against a default, as with an upper limit of -1 and a default lower limit of 0.
    // Frequency must not be negative, and numbers must be finite; in Lua 0/0 is NaN and 1/0
    // infinity.
    const char* const cases[] = {
        "{type = 0, end1 = 'a', end2 = 'b'}",
        "{type = 6, end1 = 'a', end2 = 'b'}",
        "{type = 2.5, end1 = 'a', end2 = 'b'}",
        "{end1 = 'a', end2 = 'b'}",
        "{type = '2', end1 = 'a', end2 = 'b'}",
        "{type = 4, end1 = 'a', end2 = 'b'}",
        "{type = 4, end1 = 'a', end2 = 'b', worldAxisX = 0/0}",
        "{type = 3, end1 = 'a', end2 = 'a'}",
        "{type = 3, end1 = 'a', end2 = 'b', lowerLimit = 2, upperLimit = 1}",
        "{type = 4, end1 = 'a', end2 = 'b', worldAxisX = 1, upperLimit = -1}",
        "{type = 1, end1 = 'a', end2 = 'b', frequency = -4}",
        "{type = 1, end1 = 'a', end2 = 'b', dampingRatio = 1/0}",
        "{type = 2, end1 = 'a', end2 = 'b', x1 = 0/0}",
        "{type = 3, end1 = 'a', end2 = 'b', motorSpeed = -1/0}",
    };
    for (const char* params : cases) {
        const std::string message = error(std::string("gamelua.createJoint('bad', ") + params + ")");
        // The message has to name the joint, so a script author can find the failing call.
        EXPECT_NE(message.find("joint \"bad\""), std::string::npos) << params << " -> " << message;
    }
    // Joints and links share one set of names: a new joint may take neither the name of a joint
    // nor that of a link.
    EXPECT_NE(error("gamelua.createJoint('taken', {type = 3, end1 = 'a', end2 = 'b'})").find("\"taken\""),
              std::string::npos);
    EXPECT_NE(error("gamelua.createJoint('taken2', {type = 2, end1 = 'a', end2 = 'b'})").find("\"taken2\""),
              std::string::npos);
    EXPECT_EQ(game->world->GetJointCount(), 1);
    EXPECT_EQ(game->joints.size() + game->linkJoints.size(), 2u);
    // A refused call leaves no trace in the Lua table or the count, so the two joints made at the
    // start are all there is.
    EXPECT_TRUE(is("gamelua.objects.joints.bad == nil and gamelua.objects.jointCount == 2"));

    // An end without a body is only a warning.
    run("gamelua.createJoint('loose', {type = 2, end1 = 'a', end2 = 'deco'})"
        "gamelua.createJoint('loose', {type = 3, end1 = 'nobody', end2 = 'b'})");
    // Both calls use the same name. The first created nothing, so the second is not refused as a
    // duplicate and gives its own warning.
    EXPECT_EQ(log.count("Physics joint attached to a nonPhysics object loose"), 2);
    EXPECT_TRUE(is("gamelua.objects.joints.loose == nil and gamelua.objects.jointCount == 2"));
    run("gamelua.objects.joints = nil");
    EXPECT_NE(error("gamelua.createJoint('j', {type = 2, end1 = 'a', end2 = 'b'})").find("'joints'"),
              std::string::npos);
    // The call fails because the Lua table is gone, and no joint without a record may be left in
    // the world.
    EXPECT_EQ(game->world->GetJointCount(), 1);
    // A final step runs the solver on what is left, to show that the refused calls did not upset
    // the world.
    step(1);
}

} // namespace
