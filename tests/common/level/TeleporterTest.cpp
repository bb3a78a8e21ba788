/*
 * Checks how a teleporter carries a Box2D body from one portal to another: the exit velocity, the
 * delay, the effects, the pass limit and cloning. A test sets the ball's position and velocity
 * with place(), builds a teleporter with make() and steps it with update(), which returns true
 * once the transfer is done. Effects are counted through the particle manager, while the script
 * callbacks append object names to the globals "exited" and "removed".
 */
#include "level/PortalObjectTeleporter.h"

#include "RecordingContext.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "objects/ObjectFactory.h"
#include "objects/Physics.h"
#include "particles/GameFake.h"
#include "particles/Manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float PI = 3.14159265358979323846f;

// A ball in a Box2D world without gravity, travelling from the portal "A" at the origin, facing +x, to
// the portal "B" at (20, 0); the effects spawn the particle effects "in", "out" and "both".
class TeleporterTest : public ::testing::Test {
protected:
    TeleporterTest() {
        sheet = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 16, 16));
        sheet->createSprite("dot", 0, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        resources->addSpriteSheet("sheet", sheet.ptr());
        // The three particle names share one definition table, and an id may be a string or a
        // table of strings. The last effect has an unknown type but reuses the id 'both', so a
        // count of one for "both" also shows that this entry spawned nothing.
        game.run("local fx = {sprites = {'dot'}, lifeTime = 5, emitter_box = {}}"
                 "particleTable = {particles = {['in'] = fx, out = fx, both = fx}}"
                 "exited, removed = '', ''"
                 "gamelua = {objectExitingThroughPortal = function(n) exited = exited .. n end,"
                 "           onObjectRemoved = function(n) removed = removed .. n end}"
                 "effects = {{direction = 'in', type = 'particle', id = 'in'},"
                 "           {direction = 'out', type = 'particle', id = {'out'}, positionFromPortal = true},"
                 "           {direction = 'both', type = 'particle', id = 'both', rotationFromPortal = true},"
                 "           {direction = 'both', type = 'nothing', id = 'both'}}");
        particles = std::make_unique<particle::Manager>(&game.state, &game, resources.ptr(), context.ptr());
        particles->onViewportChanged(-1000, -1000, 2000, 2000);
        ball = &factory.createCircle("ball", 1, 0, 0.25f, 1);
        game.objects["ball"] = ball;
    }

    // The ball is sent to (21, 0) with angle 0.5, while the exit portal itself stands at (20, 0);
    // the different numbers let a test tell the two apart. The point 0.3 * (cos, sin) lies in
    // front of the entry portal along its facing. With an entry angle of 0 that is (0.3, 0), so a
    // ball at x = 0.2 is already behind it and one at x = 1 is still in front.
    std::unique_ptr<PortalObjectTeleporter> make(float delay, float minSpeed = 0, float exitAngle = 0,
                                                 float entryAngle = 0) {
        return std::make_unique<PortalObjectTeleporter>(
            ball, "A", "B", nullptr, particles.get(), game.state.getGlobals()->getTable("effects"), &game, 21,
            0, 0.5f, minSpeed, 0.3f * std::cos(entryAngle), 0.3f * std::sin(entryAngle), 0, 0, entryAngle, 20,
            0, exitAngle, delay, 2);
    }
    // Moves only the Box2D body. The object's own x and y keep their old values, so a test can see
    // the teleporter write them.
    void place(float x, float vx, float vy = 0) {
        ball->getBody()->SetTransform({x, 0}, 0);
        ball->getBody()->SetLinearVelocity({vx, vy});
    }
    // An unknown definition counts as 0, the same as one without particles. No test steps the
    // manager, so spawned particles stay countable.
    size_t spawned(const std::string& name) const {
        const particle::Definition* d = particles->findDefinition(name);
        return d ? d->particles[particle::WORLD].size() : 0;
    }
    std::string global(const char* name) { return game.state.getGlobals()->get<std::string>(name); }

    // The order of these members matters: the factory is built from the world and the script
    // state, and the particle manager from the context, the resources and the game. Destruction
    // runs in reverse, so the users go before what they use.
    lang::Ptr<gr::test::RecordingContext> context{new gr::test::RecordingContext};
    lang::Ptr<game::Resources> resources{new game::Resources(context.ptr())};
    lang::Ptr<game::SpriteSheet> sheet;
    particle::test::GameFake game;
    std::unique_ptr<b2World> world = physics::createWorld(0, 0, false);
    objects::test::ObjectFactory factory{world.get(), lua::LuaTable(&game.state)};
    std::unique_ptr<particle::Manager> particles;
    GameObject* ball;
};

TEST_F(TeleporterTest, ExitVelocitiesTurnByThePortalAngles) {
    struct Case {
        float entryAngle, exitAngle, vx, vy, minSpeed;
        float outX, outY;
    };
    // With equal angles (-4, 1) is mirrored to (4, 1). For a right angle (-4, 0) becomes (4, 0)
    // and a quarter turn makes it (0, 4). Opposite portals leave the velocity as it was: mirroring
    // and then turning by PI would give (-4, -1) instead of the expected (-4, 1). A minimum of 10
    // stretches (5, 0) to (10, 0), and a ball at rest has no direction of its own, so it takes the
    // exit portal's.
    const Case cases[] = {
        {0, 0, -4, 1, 0, 4, 1},       // facing the same way: mirrored in the entry portal
        {0, PI, -4, 1, 0, -4, 1},     // facing opposite ways: on through
        {0, PI / 2, -4, 0, 0, 0, 4},  // a right angle: mirrored, then turned onto the exit
        {PI / 2, 0, 0, -4, 0, 4, 0},  // the other way round
        {0, 0, -5, 0, 10, 10, 0},     // minimum exit speed
        {0, PI / 2, 0, 0, 10, 0, 10}, // at rest: out along the exit portal
        {0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The velocity must be set before make(), because the target velocity is read below
        // without any update().
        place(1, c.vx, c.vy);
        const auto t = make(0, c.minSpeed, c.exitAngle, c.entryAngle);
        // A tolerance is needed because the sine and cosine of a float PI are not exactly 0 and 1.
        EXPECT_NEAR(t->getTargetVelocityX(), c.outX, 1e-4f) << c.entryAngle << " " << c.exitAngle;
        EXPECT_NEAR(t->getTargetVelocityY(), c.outY, 1e-4f) << c.entryAngle << " " << c.exitAngle;
    }
}

TEST_F(TeleporterTest, AnObjectMovingAwayWaitsAndItsExitVelocityIsRecomputed) {
    // The ball is already behind the plane but moves along +x, out of the portal, so position
    // alone must not trigger the transfer.
    place(0.2f, 5);
    const auto t = make(0);
    EXPECT_FALSE(t->update(0.1f));
    EXPECT_FALSE(t->update(0.1f));
    EXPECT_EQ(spawned("in"), 0u);
    // Moving in but not yet through the plane.
    place(1, -3);
    EXPECT_FALSE(t->update(0.1f));
    place(0.2f, -3);
    EXPECT_TRUE(t->update(0.1f));
    // The exit velocity comes from the current (-3, 0), mirrored to (3, 0). The (5, 0) seen when
    // the teleporter was built would have given -5.
    const b2Vec2 v = ball->getBody()->GetLinearVelocity();
    EXPECT_FLOAT_EQ(v.x, 3);
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_FLOAT_EQ(ball->getBody()->GetPosition().x, 21);
    EXPECT_FLOAT_EQ(ball->getBody()->GetAngle(), 0.5f);
    // The new position must reach the object and its stored physics state as well as the body.
    EXPECT_EQ(ball->x, 21);
    EXPECT_EQ(ball->physicsStates[1].x, 21);
    EXPECT_EQ(global("exited"), "ball");
}

TEST_F(TeleporterTest, ADelayHidesTheObjectBetweenTheInAndOutEffects) {
    place(0.2f, -3);
    const auto t = make(0.5f);
    // The ball is through the plane, so this step starts the wait. It returns false because the
    // transfer ends only after the delay.
    EXPECT_FALSE(t->update(0.1f));
    EXPECT_TRUE(t->isHidden());
    EXPECT_FALSE(t->isAbortable());
    EXPECT_FALSE(ball->isVisible());
    EXPECT_FALSE(ball->getBody()->IsEnabled());
    EXPECT_EQ(spawned("in"), 1u);
    EXPECT_EQ(spawned("both"), 1u);
    EXPECT_EQ(spawned("out"), 0u);
    // The entering "both" effect is turned by the entry portal's angle and placed at the ball (world scale
    // 2).
    EXPECT_FLOAT_EQ(particles->findDefinition("in")->particles[particle::WORLD][0].x, 0.4f);
    // Both 0.25 steps are exact in binary and add up to the delay of 0.5, so no rounding can
    // postpone the end past the second one. The exit callback must stay silent until then.
    EXPECT_FALSE(t->update(0.25f));
    EXPECT_EQ(global("exited"), "");
    EXPECT_TRUE(t->update(0.25f));
    EXPECT_TRUE(ball->isVisible());
    EXPECT_TRUE(ball->getBody()->IsEnabled());
    // The "out" particle is expected at 40, the exit portal's x of 20 times the scale of 2,
    // because positionFromPortal is set. The ball's own target of 21 would give 42.
    EXPECT_EQ(spawned("out"), 1u);
    EXPECT_EQ(spawned("both"), 2u);
    // The "out" effect at the exit portal.
    EXPECT_FLOAT_EQ(particles->findDefinition("out")->particles[particle::WORLD][0].x, 40);
    EXPECT_EQ(global("exited"), "ball");
}

TEST_F(TeleporterTest, WithoutDelayOnlyTheEnteringEffectsPlay) {
    place(0.2f, -3);
    const auto t = make(0);
    // With no delay a single update enters and leaves, so "both" plays once, for the entry, and
    // "out" is skipped.
    EXPECT_TRUE(t->update(0.1f));
    EXPECT_EQ(spawned("in"), 1u);
    EXPECT_EQ(spawned("both"), 1u);
    EXPECT_EQ(spawned("out"), 0u);
    EXPECT_TRUE(ball->isVisible());
}

TEST_F(TeleporterTest, TheEleventhPassRemovesTheObject) {
    for (int pass = 1; pass <= 11; ++pass) {
        place(0.2f, -3);
        // Each pass builds a new teleporter, so the pass count has to outlive the single
        // teleporter.
        const auto t = make(0);
        EXPECT_TRUE(t->update(0.1f));
        // The next pass goes the other way between the same pair.
        ball->lastExitPortal = std::string("A");
        if (pass <= 10) {
            EXPECT_TRUE(t->isRemovable());
            EXPECT_TRUE(game.removed.empty());
        } else {
            // The eleventh update still returns true, but the object is reported as removed and
            // the teleporter is no longer removable.
            EXPECT_FALSE(t->isRemovable());
        }
    }
    EXPECT_EQ(game.removed, std::vector<std::string>{"ball"});
    EXPECT_EQ(global("removed"), "ball");
}

TEST_F(TeleporterTest, ClonesCarryTheStateOfTheirOriginal) {
    GameObject& other = factory.createCircle("other", 1, 0, 0.25f, 1);
    place(0.2f, -3);
    const auto t = make(0.5f);
    EXPECT_FALSE(t->update(0.1f));
    // The caller owns the returned clone. It is taken during the delay, so it must share the
    // original's state of not being abortable.
    std::unique_ptr<ObjectTeleporter> clone(t->cloneForObject(&other));
    EXPECT_EQ(clone->getName(), "other_A_B");
    EXPECT_FALSE(clone->isAbortable());
    EXPECT_TRUE(clone->isRemovable());
    EXPECT_FALSE(clone->isInherited());

    ObjectTeleporter base("ball_jump", ball, 3, 4, 1, 2, 0.25f);
    std::unique_ptr<ObjectTeleporter> copy(base.cloneForObject(&other));
    EXPECT_EQ(copy->getName(), "other_jump");
    // The base class has no portal plane or delay to wait for, so even a step of zero length
    // completes the move.
    EXPECT_TRUE(copy->update(0));
    EXPECT_FLOAT_EQ(other.getBody()->GetPosition().y, 4);
    EXPECT_FLOAT_EQ(other.getBody()->GetLinearVelocity().y, 2);
    // A name without the object's becomes the other object's name.
    std::unique_ptr<ObjectTeleporter> renamed(
        ObjectTeleporter("jump", ball, 0, 0, 0, 0, 0).cloneForObject(&other));
    EXPECT_EQ(renamed->getName(), "other");
}

} // namespace
