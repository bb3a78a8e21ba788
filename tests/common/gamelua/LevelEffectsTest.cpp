/*
 * Checks what contacts with portals, hoops, force fields, water and bubbles do to the touching
 * objects and which script callbacks they fire. A test places boxes whose type number selects the
 * contact handling, steps the world so that contacts begin or end, then reads back teleporters,
 * object flags, script tables and recorded calls. The order of moves and steps matters, because a
 * contact end acts on what an earlier begin left behind, such as a pending teleporter or an armed
 * ball. Tests that loop over rows clear the level after each row, since the rows reuse object
 * names.
 */
#include "ContactsFixture.h"

#include "gamelua/LevelEffects.h"
#include "level/PortalObjectTeleporter.h"
#include "lua/LuaException.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using gamelua_test::ContactsTest;

constexpr float PI = 3.1415927f;

// ---- Portals

class PortalTest : public ContactsTest {
protected:
    // An entry portal at the origin facing -x (angle 0) and its exit at (10, 0), sensors both; the
    // traveller starts overlapping the entry.
    GameObject& portals(float exitAngle, float travellerX, float travellerY, int travellerType = 0) {
        GameObject& entry = box("in", 9, 0, 0, 0.2f, 2, 0);
        GameObject& exit = box("out", 9, 10, 0, 0.2f, 2, 0);
        entry.setSensor(true);
        exit.setSensor(true);
        exit.angle = exitAngle;
        // Only the entry gets a portal table. The exit is found through the target name, and a
        // contact in which both sides have such a table is refused.
        run("gamelua.objects.world['in'].portal = {target = 'out', delay = 0.5, minSpeedOut = 2, effect = "
            "{}}");
        return box("ball", travellerType, travellerX, travellerY, 0.5f, 0.5f);
    }
    // Where the pending teleportation puts the traveller.
    b2Vec2 target(GameObject& traveller) {
        EXPECT_EQ(game->teleporters.count(traveller.name), 1u);
        // Without a pending teleporter the result is NaN, which fails every EXPECT_NEAR on it,
        // where at() would throw and end the test.
        if (!game->teleporters.count(traveller.name)) return b2Vec2(NAN, NAN);
        // The move is made directly, so the delay of 0.5 does not have to run out first.
        game->teleporters.at(traveller.name)->teleport();
        return traveller.body->GetPosition();
    }
};

TEST_F(PortalTest, theTargetKeepsOrMirrorsTheOffsetsSide) {
    struct Row {
        const char* title;
        float exitAngle, x, y;
        float entryScale, exitScaleX, exitScaleY;
        float targetX, targetY;
    };
    // Offsets run from the entry at (0, 0) and are added to the exit at (10, 0). With scales 2 and
    // 2, -0.3 / 2 * 2 is -0.3 again, hence 9.7. For opposite facing only x changes sign, giving
    // 10.3, while y stays 0.5 where a plain half turn would give -0.5. In the last row the quarter
    // turn takes (-0.3, 0.5) to (-0.5, -0.3), then the exit's y scale of 2 makes y -0.6, so the
    // target is (9.5, -0.6).
    const Row rows[] = {
        {"same facing keeps the side", 0, -0.3f, 0.5f, 1, 1, 1, 9.7f, 0.5f},
        {"opposite facing mirrors it", PI, -0.3f, 0.5f, 1, 1, 1, 10.3f, 0.5f},
        {"the centre lands at the centre", PI / 3, 0, 0, 1, 1, 1, 10, 0},
        {"scaled portals carry the offset", 0, -0.3f, 0.5f, 2, 2, 2, 9.7f, 0.5f},
        {"scaled and turned", PI / 2, -0.3f, 0.5f, 1, 1, 2, 9.5f, -0.6f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        GameObject& ball = portals(row.exitAngle, row.x, row.y);
        // Both scales must be set before the step, because the contact begins there and makes the
        // teleporter.
        game->getObject("in")->setScale(row.entryScale, row.entryScale);
        game->getObject("out")->setScale(row.exitScaleX, row.exitScaleY);
        step();
        const b2Vec2 at = target(ball);
        EXPECT_NEAR(at.x, row.targetX, 1e-4);
        EXPECT_NEAR(at.y, row.targetY, 1e-4);
        // The teleporter's own name joins traveller, entry and exit, but the map key is the
        // traveller alone, so a traveller has at most one pending teleportation.
        EXPECT_EQ(game->teleporters.at("ball")->getName(), "ball_in_out");
        // The traveller has type 0 here; the announcement is checked with type 4 in the next test.
        EXPECT_TRUE(calls("projectileTravellingThroughPortal").empty());
        clearLevel();
    }
}

TEST_F(PortalTest, aProjectileIsAnnouncedAndATouchReplacesThePendingTeleporter) {
    GameObject& ball = portals(0, -0.3f, 0.5f, 4);
    step();
    ASSERT_EQ(calls("projectileTravellingThroughPortal").size(), 1u);
    EXPECT_EQ(calls("projectileTravellingThroughPortal")[0].get<std::string>(1), "ball");
    // The raw pointer is kept for comparison only. The second contact replaces the teleporter
    // under the same key, so it must not be dereferenced after that.
    const ObjectTeleporter* first = game->teleporters.at("ball").get();
    // The overlap already exists and a further step would not begin it again, so the second begin
    // is delivered by hand.
    game->levelEffects->beginPortalContact(contactOf(ball, *game->getObject("in")));
    EXPECT_EQ(game->teleporters.size(), 1u);
    EXPECT_NE(game->teleporters.at("ball").get(), first);
}

TEST_F(PortalTest, leavingBeforeTheTravellerIsHiddenAbortsAndLaterNothing) {
    GameObject& ball = portals(0, -0.3f, 0.5f);
    step();
    ASSERT_EQ(game->teleporters.size(), 1u);
    // The teleporter has not been updated yet, so the traveller is still visible and the contact
    // end may cancel the teleportation.
    moveTo(ball, -5, 0.5f);
    step();
    EXPECT_TRUE(game->teleporters.empty());
    ASSERT_EQ(calls("objectTeleportationAborted").size(), 1u);
    EXPECT_EQ(calls("objectTeleportationAborted")[0].get<std::string>(1), "ball");

    // Moving in past the portal's plane: the teleporter hides the traveller for the delay, which ends
    // the contact at once; that end no longer aborts.
    clearCalls();
    moveTo(ball, 0, 0.5f);
    // The velocity along +x carries the ball on through the portal's plane, coming from the side
    // the entry faces.
    ball.body->SetLinearVelocity(b2Vec2(1, 0));
    step();
    ASSERT_EQ(game->teleporters.size(), 1u);
    auto& teleporter = static_cast<PortalObjectTeleporter&>(*game->teleporters.at("ball"));
    // False means the teleporter is not done: one step is less than the delay of 0.5. The same
    // call hides the traveller and disables its body.
    EXPECT_FALSE(teleporter.update(STEP));
    EXPECT_TRUE(teleporter.isHidden());
    // Disabling a body makes Box2D destroy its contacts and report their ends at once, outside a
    // step. The teleporter must therefore count as hidden by then, or the end would abort it.
    EXPECT_FALSE(ball.body->IsEnabled());
    EXPECT_EQ(game->teleporters.size(), 1u);
    EXPECT_TRUE(calls("objectTeleportationAborted").empty());
    // Raises an error that a callback left stored during that end, which no step has had a chance
    // to raise.
    game->contacts->rethrowScriptError();
}

TEST_F(PortalTest, levelLoadingSilencesBothPortalHandlers) {
    GameObject& ball = portals(0, -0.3f, 0.5f);
    game->levelLoading = true;
    step();
    EXPECT_TRUE(game->teleporters.empty());
    game->levelLoading = false;
    // The boxes have overlapped since the silenced step, so Box2D sends no new begin; the direct
    // call makes the teleporter that the silenced end must leave alone.
    game->levelEffects->beginPortalContact(contactOf(ball, *game->getObject("in")));
    ASSERT_EQ(game->teleporters.size(), 1u);
    game->levelLoading = true;
    moveTo(ball, -5, 0.5f);
    step();
    EXPECT_EQ(game->teleporters.size(), 1u);
    EXPECT_TRUE(calls("objectTeleportationAborted").empty());
}

TEST_F(PortalTest, malformedPortalContactsAreIgnoredWithAWarning) {
    struct Row {
        const char* setup;
        const char* warning;
    };
    // Each setup spoils one part of a valid pair of portals before the first contact. A target
    // that is nil and one that names nothing give the same warning, as do a missing effect and one
    // that is not a table.
    const Row rows[] = {
        {"gamelua.objects.world['in'].portal = nil", "neither is a portal"},
        {"gamelua.objects.world.ball.portal = {target = 'out', effect = {}}", "both are portals"},
        {"gamelua.objects.world['in'].portal.target = 'nowhere'", "the portal's target names no object"},
        {"gamelua.objects.world['in'].portal.target = nil", "the portal's target names no object"},
        {"gamelua.objects.world['in'].portal.effect = nil", "the portal has no effect table"},
        {"gamelua.objects.world['in'].portal.effect = 'sparks'", "the portal has no effect table"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setup);
        GameObject& ball = portals(0, -0.3f, 0.5f);
        run(row.setup);
        step();
        EXPECT_TRUE(game->teleporters.empty());
        EXPECT_TRUE(warned(row.warning));
        // The end handler meets the same malformed data. With no teleporter pending it has nothing
        // to abort and must not raise either.
        game->levelEffects->endPortalContact(contactOf(ball, *game->getObject("in")));
        game->contacts->rethrowScriptError();
        EXPECT_TRUE(calls("objectTeleportationAborted").empty());
        clearLevel();
        // Neighbouring rows expect the same warning, so a line left from the row before would
        // satisfy the check.
        log.lines.clear();
    }
}

// ---- Hoops

class HoopTest : public ContactsTest {
protected:
    // A hoop of width 2 and height 1 at the origin: it arms between y -1 and -2/7, triggers between 0
    // and 1 (y grows downwards). Type 0 never touches hoops; balls here are of type 3.
    GameObject& hoop() { return box("hoop", 10, 0, 0, 2, 1, 0); }
};

TEST_F(HoopTest, anObjectArmedAboveTheRimTriggersOnceBelowIt) {
    GameObject& ring = hoop();
    // At y -0.6 the ball is within the arming range of -1 to -2/7, and its box from -0.8 to -0.4
    // overlaps the hoop's, which starts at -0.5.
    GameObject& ball = box("ball", 3, 0, -0.6f, 0.4f, 0.4f);
    step();
    EXPECT_TRUE(ball.inPortal);
    EXPECT_EQ(ball.portalObject, &ring);
    // The contact ends while the drawn pose, one step behind, is below the rim.
    moveTo(ball, 0, 5, false);
    // The trigger is judged by the object's own y and not by the body's: 0.6 lies between 0 and 1,
    // although the body is already at 5.
    ball.y = 0.6f;
    step();
    ASSERT_EQ(calls("hoopTrigger").size(), 1u);
    EXPECT_EQ(calls("hoopTrigger")[0].get<std::string>(1), "hoop");
    EXPECT_EQ(calls("hoopTrigger")[0].get<std::string>(2), "ball");
    EXPECT_FALSE(ball.inPortal);

    // Back in from below: not armed, so its next end fires nothing.
    moveTo(ball, 0, 0.3f, false);
    step();
    EXPECT_FALSE(ball.inPortal);
    moveTo(ball, 0, 5, false);
    step();
    EXPECT_EQ(calls("hoopTrigger").size(), 1u);
}

TEST_F(HoopTest, anEndOutsideTheTriggerBoxOnlyDisarms) {
    hoop();
    GameObject& ball = box("ball", 3, 0, -0.6f, 0.4f, 0.4f);
    step();
    ASSERT_TRUE(ball.inPortal);
    // Here the object's pose moves along with the body, so y is -5 at the contact end, far outside
    // the trigger range of 0 to 1.
    moveTo(ball, 0, -5);
    step();
    EXPECT_TRUE(calls("hoopTrigger").empty());
    EXPECT_FALSE(ball.inPortal);
}

TEST_F(HoopTest, anArmedObjectTriggersAtItsNextDamageContactToo) {
    hoop();
    GameObject& ball = box("ball", 3, 0, -0.6f, 0.4f, 0.4f);
    step();
    ASSERT_TRUE(ball.inPortal);
    // Only the drawn pose drops below the rim. The body stays in the hoop, so no hoop contact ends
    // and the trigger has to come from the contact with the block.
    ball.y = 0.5f;
    // The centres are 0.3 apart and the half widths add up to 0.4, so the block touches the ball
    // in the next step.
    box("block", 0, 0.3f, -0.6f, 0.4f, 0.4f, 0);
    step();
    EXPECT_EQ(calls("hoopTrigger").size(), 1u);
    EXPECT_EQ(calls("blockCollision").size(), 1u);
    EXPECT_FALSE(ball.inPortal);
}

TEST_F(HoopTest, typeOneTakesTheDamagePathAndNeverArms) {
    hoop();
    GameObject& shot = box("shot", 1, 0, -0.6f, 0.4f, 0.4f);
    step();
    EXPECT_FALSE(shot.inPortal);
    ASSERT_EQ(calls("projectileCollision").size(), 1u);
    EXPECT_EQ(calls("projectileCollision")[0].get<std::string>(1), "shot");
    // The same pose and exit that trigger for an armed ball; nothing may fire, because this object
    // was never armed.
    shot.y = 0.6f;
    moveTo(shot, 0, 5, false);
    step();
    EXPECT_TRUE(calls("hoopTrigger").empty());
}

TEST_F(HoopTest, aHoopThatIsGoneDisarmsWithoutTrigger) {
    GameObject& ball = box("ball", 3, 0, 0.5f, 0.4f, 0.4f);
    // The stray hoop has the usual size but is not among the game's objects. The ball's y of 0.5
    // would fit the trigger range, so only the missing registration can hold the callback back.
    GameObject stray(game->world.get());
    stray.width = 2, stray.height = 1;
    ball.inPortal = true;
    ball.portalObject = &stray;
    game->levelEffects->checkHoopTrigger(ball, &stray);
    EXPECT_FALSE(ball.inPortal);
    EXPECT_TRUE(calls("hoopTrigger").empty());
}

TEST_F(HoopTest, levelLoadingSilencesTheHoopEnd) {
    hoop();
    GameObject& ball = box("ball", 3, 0, -0.6f, 0.4f, 0.4f);
    step();
    ASSERT_TRUE(ball.inPortal);
    game->levelLoading = true;
    ball.y = 0.6f;
    moveTo(ball, 0, 5, false);
    step();
    EXPECT_TRUE(calls("hoopTrigger").empty());
    // The end handler returns before it disarms, so the flag outlives a contact that ends during
    // loading.
    EXPECT_TRUE(ball.inPortal);
}

// ---- Force fields and water

TEST_F(ContactsTest, forceFieldsReportFixtureAsFieldAtBeginAndEnd) {
    GameObject& one = box("one", 14, 0, 0, 1, 1, 0);
    GameObject& two = box("two", 14, 0.9f, 0, 1, 1);
    fields("one", "forceX = 1");
    // The force is given as a string on purpose: it still makes the object a force field. The box
    // "dead" has no force at all, and its contact with the rock is not reported.
    fields("two", "forceY = '2'");
    // Fields do not collide with each other but through a group.
    one.setFilterGroup(1);
    two.setFilterGroup(1);
    GameObject& ball = box("ball", 0, 20.5f, 0);
    GameObject& field = box("field", 14, 20, 0, 1, 1, 0);
    fields("field", "force = 3");
    box("dead", 14, 40, 0, 1, 1, 0);
    GameObject& rock = box("rock", 0, 40.5f, 0);
    step();
    std::vector<lua::LuaTable> hits = calls("forceCollision");
    ASSERT_EQ(hits.size(), 2u);
    // The two pairs begin in no set order.
    if (hits[0].get<std::string>(1) == "field") std::swap(hits[0], hits[1]);
    // Which field comes first in the call depends on which fixture Box2D made fixture A, so the
    // expected order is read from the contact.
    const std::string first = fixtureAOf(one, two)->name;
    EXPECT_EQ(hits[0].get<std::string>(1), first);
    EXPECT_EQ(hits[0].get<std::string>(2), first == "one" ? "two" : "one");
    EXPECT_EQ(hits[0].getType(3), LUA_TBOOLEAN);
    EXPECT_TRUE(hits[0].get<bool>(3));
    EXPECT_EQ(hits[1].get<std::string>(1), "field");
    EXPECT_EQ(hits[1].get<std::string>(2), "ball");

    clearCalls();
    moveTo(ball, 60, 60);
    moveTo(rock, 80, 80);
    step();
    ASSERT_EQ(calls("forceCollision").size(), 1u);
    EXPECT_EQ(calls("forceCollision")[0].get<std::string>(1), "field");
    // The type is checked besides the value, so that a missing argument cannot pass for false.
    EXPECT_EQ(calls("forceCollision")[0].getType(3), LUA_TBOOLEAN);
    EXPECT_FALSE(calls("forceCollision")[0].get<bool>(3));
    (void)field;
}

TEST_F(ContactsTest, waterMembershipFollowsBeginAndEnd) {
    GameObject& duck = box("duck", 0, 0.2f, 0, 0.5f, 0.5f);
    box("pool", 15, 0, 0, 4, 4, 0);
    fields("pool", "isWaterBody = true");
    box("pond", 15, 0.5f, 0, 4, 4, 0);
    // The number 1 does not count: isWaterBody has to be the boolean true, so the duck joins the
    // pool but not the pond.
    fields("pond", "isWaterBody = 1");
    step();
    EXPECT_EQ(duck.waterBodies.size(), 1u);
    EXPECT_EQ(duck.waterBodies.count("pool"), 1u);
    // The end runs while a level loads.
    game->levelLoading = true;
    moveTo(duck, 30, 30);
    step();
    // Unlike the portal and hoop ends, this one is not silenced by loading; otherwise the duck
    // would stay listed in water it has left.
    EXPECT_TRUE(duck.waterBodies.empty());
    EXPECT_EQ(callCount(), 0);
}

// ---- Bubbles

TEST_F(ContactsTest, bubblesPopTrapShotProjectilesAndTrapAgainWithoutPopping) {
    GameObject& shot = box("shot", 4, 0, 0, 0.5f, 0.5f);
    box("bubble", 17, 0.4f, 0, 1, 1, 0);
    fields("shot", "shot = true");
    shot.body->SetLinearVelocity(b2Vec2(3, 1));
    step();
    EXPECT_EQ(table("bubble").get<int>("strength"), 0);
    EXPECT_TRUE(table("bubble").isTrue("killSilently"));
    EXPECT_TRUE(dead("bubble"));
    EXPECT_EQ(shot.body->GetLinearVelocity(), b2Vec2(0, 0));
    const lua::LuaTable t = table("shot");
    EXPECT_TRUE(t.isTrue("inBubble"));
    EXPECT_EQ(t.get<int>("bubbleAntiGravityTimer"), 5);
    EXPECT_EQ(t.get<std::string>("bubbleSprite"), "BUBBLE_PARTICLE_6");
    EXPECT_EQ(t.get<float>("bubbleSpriteScale"), 0.5f);
    ASSERT_EQ(calls("trappedInBubble").size(), 1u);
    // The callback gets the object's own script table and not its name or a copy. As the first
    // recorded call it also shows that the trap is reported before the collision.
    run("assert(calls[1][1] == gamelua.objects.world.shot)");
    ASSERT_EQ(calls("projectileCollision").size(), 1u);
    const lua::LuaTable hit = calls("projectileCollision")[0];
    EXPECT_EQ(hit.get<int>("n"), 4);
    EXPECT_EQ(hit.get<std::string>(2), "bubble");
    EXPECT_EQ(hit.get<int>(3), 1);
    EXPECT_EQ(hit.get<int>(4), 0);

    // Inside a bubble already: a second one is not popped, the shot is trapped again.
    box("second", 17, 0, 0.4f, 1, 1, 0);
    step();
    // Nil shows that strength was never written, where popping would have set it to 0.
    EXPECT_EQ(table("second").getType("strength"), LUA_TNIL);
    EXPECT_FALSE(dead("second"));
    EXPECT_EQ(calls("trappedInBubble").size(), 2u);
}

TEST_F(ContactsTest, anUnshotProjectilePopsTheBubbleAndANonPhysicalOneDoesNothing) {
    box("idle", 4, 0, 0, 0.5f, 0.5f);
    box("bubble", 17, 0.4f, 0, 1, 1, 0);
    GameObject& ghost = box("ghost", 4, 20, 0, 0.5f, 0.5f);
    ghost.physical = false;
    box("other", 17, 20.4f, 0, 1, 1, 0);
    step();
    EXPECT_TRUE(dead("bubble"));
    // The bubble pops for a projectile whose shot field is not set, but such a projectile is not
    // trapped and no callback runs.
    EXPECT_FALSE(table("idle").isTrue("inBubble"));
    EXPECT_FALSE(dead("other"));
    EXPECT_EQ(callCount(), 0);
}

// ---- Script errors in the callbacks

TEST_F(ContactsTest, aScriptErrorInAnyCallbackLeavesTheStepAndIsRaisedAfterIt) {
    struct Row {
        const char* function;
        std::function<void()> scene;
    };
    // Each scene stops just short of the event, so that the next step fires the named callback.
    // The last two scenes need a step of their own first, to arm the ball or to make the
    // teleporter that is then aborted.
    const Row rows[] = {
        {"projectileCollision",
         [&] {
             box("shot", 4, 0, 0);
             box("block", 0, 0.9f, 0, 1, 1, 0);
         }},
        {"blockCollision",
         [&] {
             box("a", 0, 0, 0);
             box("b", 0, 0.9f, 0, 1, 1, 0);
         }},
        {"destroyJointDeferred",
         [&] {
             run("gamelua.objects.joints.j = {breakable = true, breakForce = -1}");
             game->joints.push_back({"j", "b", "x"});
             box("a", 0, 0, 0);
             box("b", 0, 0.9f, 0, 1, 1, 0);
         }},
        {"forceCollision",
         [&] {
             box("field", 14, 0, 0, 1, 1, 0);
             fields("field", "force = 1");
             box("ball", 0, 0.5f, 0);
         }},
        {"trappedInBubble",
         [&] {
             box("shot", 4, 0, 0);
             fields("shot", "shot = true");
             box("bubble", 17, 0.5f, 0, 1, 1, 0);
         }},
        {"projectileTravellingThroughPortal",
         [&] {
             box("in", 9, 0, 0, 0.2f, 2, 0);
             box("out", 9, 10, 0, 0.2f, 2, 0);
             run("gamelua.objects.world['in'].portal = {target = 'out', effect = {}}");
             box("shot", 4, -0.3f, 0.5f, 0.5f, 0.5f);
         }},
        {"hoopTrigger",
         [&] {
             box("hoop", 10, 0, 0, 2, 1, 0);
             GameObject& ball = box("ball", 3, 0, -0.6f, 0.4f, 0.4f);
             step();
             moveTo(ball, 0, 5, false);
             ball.y = 0.6f;
         }},
        {"objectTeleportationAborted",
         [&] {
             box("in", 9, 0, 0, 0.2f, 2, 0);
             box("out", 9, 10, 0, 0.2f, 2, 0);
             run("gamelua.objects.world['in'].portal = {target = 'out', delay = 1, effect = {}}");
             GameObject& ball = box("ball", 0, -0.3f, 0.5f, 0.5f, 0.5f);
             step();
             moveTo(ball, -5, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        row.scene();
        // The failing callback is installed after the scene, so that the steps inside a scene run
        // with a working one.
        run(std::string("gamelua.") + row.function + " = function() error('broken " + row.function +
            "') end");
        try {
            // The error must come out of the step as a whole. An exception thrown through Box2D's
            // own step would leave the world locked, which the check after the catch rules out.
            step();
            ADD_FAILURE() << "no error";
        } catch (const lua::LuaException& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("broken ") + row.function), std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(game->world->IsLocked());
        // Clearing the level can end contacts and call the function again, so it is made harmless
        // first. The rethrow after the clearing then shows that no error is left stored for the
        // next row.
        run(std::string("gamelua.") + row.function + " = function() end");
        clearLevel();
        game->contacts->rethrowScriptError();
    }
}

} // namespace
