/*
 * Checks contact handling by stepping a real Box2D world, then reading the script tables the
 * handlers changed and the script calls they made. A typical test places two boxes 0.9 apart so
 * that they already overlap, sets script fields and a speed, and steps once; the contact begins
 * before the solver runs, so the handlers see the speed just as it was set. Box2D reports a begin
 * only when touching starts, so a repeat goes through applyCollisionDamage on the live contact.
 * The damage tables keep all their rows in one world, 10 apart, and clear the recorded calls
 * before each step.
 */
#include "ContactsFixture.h"

#include "gamelua/Joints.h"
#include "lua/LuaException.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using gamelua::ContactHandler;
using gamelua::Contacts;
using gamelua_test::ContactsTest;

// ---- The filter

TEST_F(ContactsTest, theFilterAnswersByGroupMasksObjectsCellAndFlags) {
    // One pair of fixtures for the filter. A shared non-zero group decides alone, by its sign;
    // otherwise both masks, the matrix cell and both collides flags must all agree.
    struct Row {
        const char* title;
        int typeA, typeB;
        int16_t groupA, groupB;
        uint16_t categoryA, maskA, categoryB, maskB;
        bool collidesA, collidesB;
        bool expected;
    };
    // Mask 0xFFFD lacks bit 2 and so misses category 2; 0xFFFE lacks bit 1 and misses category 1.
    // The pairs 0-7 and 7-16 are '.' cells in COLLIDES. Types 18 and -1 lie outside the matrix's 0
    // to 17 and count as colliding, which leaves the flags to decide.
    const Row rows[] = {
        {"colliding types", 0, 0, 0, 0, 1, 0xFFFF, 1, 0xFFFF, true, true, true},
        {"a positive group overrides the cell", 7, 16, 3, 3, 1, 0xFFFF, 1, 0xFFFF, true, true, true},
        {"a negative group never collides", 0, 0, -3, -3, 1, 0xFFFF, 1, 0xFFFF, true, true, false},
        {"the group overrides the masks", 0, 0, 2, 2, 1, 0, 1, 0, false, false, true},
        {"different groups fall through", 0, 0, 2, -2, 1, 0xFFFF, 1, 0xFFFF, true, true, true},
        {"A's mask misses B's category", 0, 0, 0, 0, 1, 0xFFFD, 2, 0xFFFF, true, true, false},
        {"B's mask misses A's category", 0, 0, 0, 0, 1, 0xFFFF, 2, 0xFFFE, true, true, false},
        {"a cell that does not collide", 0, 7, 0, 0, 1, 0xFFFF, 1, 0xFFFF, true, true, false},
        {"A does not collide", 0, 0, 0, 0, 1, 0xFFFF, 1, 0xFFFF, false, true, false},
        {"B does not collide", 0, 0, 0, 0, 1, 0xFFFF, 1, 0xFFFF, true, false, false},
        {"a type beyond the matrix collides", 18, 7, 0, 0, 1, 0xFFFF, 1, 0xFFFF, true, true, true},
        {"a negative type collides", -1, 13, 0, 0, 1, 0xFFFF, 1, 0xFFFF, true, true, true},
        {"but still needs the flags", 18, 0, 0, 0, 1, 0xFFFF, 1, 0xFFFF, true, false, false},
    };
    for (const Row& row : rows) {
        // The title makes each name unique, because objects are kept by name and a second box of
        // the same name would replace the first. All the boxes share one spot, which does not
        // matter here: the filter is asked directly and the world is not stepped.
        GameObject& a = box(std::string("a") + row.title, row.typeA, 0, 0);
        GameObject& b = box(std::string("b") + row.title, row.typeB, 0, 0);
        b2Fixture* fa = a.body->GetFixtureList();
        b2Fixture* fb = b.body->GetFixtureList();
        b2Filter filterA, filterB;
        filterA.groupIndex = row.groupA, filterA.categoryBits = row.categoryA, filterA.maskBits = row.maskA;
        filterB.groupIndex = row.groupB, filterB.categoryBits = row.categoryB, filterB.maskBits = row.maskB;
        fa->SetFilterData(filterA);
        fb->SetFilterData(filterB);
        a.collides = row.collidesA, b.collides = row.collidesB;
        EXPECT_EQ(game->ShouldCollide(fa, fb), row.expected) << row.title;
    }
}

TEST_F(ContactsTest, raysAreNeverLetThrough) {
    // The box has its collides flag set, so the refusal does not come from the object's own state.
    GameObject& a = box("a", 0, 0, 0);
    EXPECT_FALSE(game->RayCollide(nullptr, a.body->GetFixtureList()));
}

TEST_F(ContactsTest, aFixtureWithoutAnObjectIsPassedAndIgnored) {
    GameObject& pod = box("pod", 7, 0, 0);
    // Made straight in the world, so its fixture carries no GameObject pointer. It overlaps the
    // pod at the origin, so the step below begins a real contact whose handler lookup has to cope
    // with the null object.
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* bare = game->world->CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(0.5f, 0.5f);
    b2Fixture* fixture = bare->CreateFixture(&shape, 1);
    // Type 7 collides with almost nothing, yet a fixture without an object always passes.
    EXPECT_TRUE(game->ShouldCollide(pod.body->GetFixtureList(), fixture));
    bare->SetLinearVelocity(b2Vec2(3, 0));
    step();
    EXPECT_EQ(callCount(), 0);
}

// ---- The matrix

// Rows are fixture A's type, columns fixture B's. collides: x or '.'; begin: D damage, P portal, H hoop,
// F force field, W water, B bubble; end: p portal, h hoop, f force field, w water.
const char* const COLLIDES[18] = {
    "xxxxxxx.xx.x..xxxx", "xx.xxxx.x.x.....xx", "x..xxxxxxx.x....xx", "xxxxxxx.xxxx..xxxx",
    "xxxxxx..xxx.x.xxxx", "xxxxxx..xxxx..xxx.", "xxxx..xxxxxxx.xxxx", "..x...x...........",
    "xxxxxxx.xx.x..xxxx", "x.xxxxx.xx.x..xxxx", ".x.xxxx...xx..xxxx", "x.xx.xx.xxxx..xxxx",
    "....x.x.....x.xxxx", "..............xxxx", "x..xxxx.xxxxxx.xxx", "x..xxxx.xxxxxxx.xx",
    "xxxxxxx.xxxxxxxxxx", "xxxxx.x.xxxxxxxxxx",
};
// Handlers are set apart from collides: type 7 collides only with 2 and 6, yet its whole row is D,
// because a shared positive group can still bring such a pair into contact. A '.' here on a
// colliding pair, such as 8-8, means a touch that runs nothing.
const char* const BEGIN[18] = {
    "DDDDDDDDDPHDD.FWDD", "DDDDDDDDDPHDD.FWDD", "DDDDDDDDDPHDD.FWDD", "DDDDDDDDDPHDD.FWDD",
    "DDDDDDDDDPHDD.FWDB", "DDDDDDDDDPHDD.FWDD", "DDDDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDDDD",
    "DDDDDDDD.PHDD.FWDD", "PPPPPPDDP.HDD.FWDD", "HHHHHHDDHH.DD.FWDD", "DDDDDDDDDDD.D.FWDD",
    "DDDDDDDDDDDD..FWDD", "......DD......FWDD", "FFFFFFDDFFFFFFFFFD", "WWWWWWDDWWWWWWFWWD",
    "DDDDDDDDDDDDDDFWDD", "DDDDBDDDDDDDDDDDDD",
};
// Not a mirror of BEGIN: the pair 6-9 begins with damage but ends with the portal handler. Where a
// force field meets water, the force field's handler wins in both tables, so 14-15 and 15-14 are
// both f.
const char* const END[18] = {
    ".........ph...fw..", ".........ph...fw..", ".........ph...fw..", ".........ph...fw..",
    ".........ph...fw..", ".........ph...fw..", ".........ph...fw..", ".........ph...fw..",
    ".........ph...fw..", "ppppppppp.h...fw..", "hhhhhhhhhh....fw..", "..............fw..",
    "..............fw..", "..............fw..", "ffffffffffffffffff", "wwwwwwwwwwwwwwfwww",
    "..............fw..", "..............fw..",
};

// Turns a handler into its table letter. An end handler found in a begin cell gives a lower-case
// letter and fails the comparison; an unlisted handler gives '?' or '!', which no table holds. The
// flag only chooses between those two.
char letter(ContactHandler handler, bool begin) {
    switch (handler) {
    case ContactHandler::NONE:
        return '.';
    case ContactHandler::COLLISION_DAMAGE:
        return 'D';
    case ContactHandler::BEGIN_PORTAL:
        return 'P';
    case ContactHandler::BEGIN_HOOP:
        return 'H';
    case ContactHandler::BEGIN_FORCE_FIELD:
        return 'F';
    case ContactHandler::BEGIN_WATER:
        return 'W';
    case ContactHandler::BEGIN_BUBBLE:
        return 'B';
    case ContactHandler::END_PORTAL:
        return 'p';
    case ContactHandler::END_HOOP:
        return 'h';
    case ContactHandler::END_FORCE_FIELD:
        return 'f';
    case ContactHandler::END_WATER:
        return 'w';
    }
    return begin ? '?' : '!';
}

// Symmetry matters because Box2D decides which fixture is A, so a pair must be routed the same way
// whichever type comes first.
TEST_F(ContactsTest, theMatrixIsSymmetricAndRoutesEveryPairAsTheTableSays) {
    const Contacts::Matrix& matrix = game->contacts->getContactHandlers();
    // The bound comes from the code under test while the letter tables are fixed at 18 by 18. A
    // new collider type needs a new row and a new column in all three tables, or the indexing runs
    // past their ends.
    for (int a = 0; a < Contacts::COLLIDER_TYPES; ++a) {
        for (int b = 0; b < Contacts::COLLIDER_TYPES; ++b) {
            const gamelua::ContactHandlerCell& cell = matrix[a][b];
            const gamelua::ContactHandlerCell& mirror = matrix[b][a];
            EXPECT_EQ(cell.collides, COLLIDES[a][b] == 'x') << a << "-" << b;
            EXPECT_EQ(letter(cell.onBegin, true), BEGIN[a][b]) << a << "-" << b;
            EXPECT_EQ(letter(cell.onEnd, false), END[a][b]) << a << "-" << b;
            EXPECT_EQ(cell.onPreSolve, ContactHandler::NONE);
            EXPECT_EQ(cell.collides, mirror.collides);
            EXPECT_EQ(cell.onBegin, mirror.onBegin);
            EXPECT_EQ(cell.onEnd, mirror.onEnd);
        }
    }
}

// Types 8, 11 and 12 collide with themselves but have '.' as their begin handler; type 3 has D and
// serves as the control. Placing each pair at 10 times its type keeps the pairs from touching one
// another.
TEST_F(ContactsTest, pairsThatRunNoHandlerStillTouch) {
    for (int type : {8, 11, 12, 3}) {
        const std::string t = std::to_string(type);
        GameObject& a = box("a" + t, type, 10.f * float(type), 0);
        GameObject& b = box("b" + t, type, 10.f * float(type) + 0.9f, 0);
        a.body->SetLinearVelocity(b2Vec2(5, 0));
        step();
        ASSERT_NE(contactOf(a, b), nullptr);
        EXPECT_TRUE(contactOf(a, b)->IsTouching()) << type;
    }
    // Only the pair of type 3 reached the damage handler.
    ASSERT_EQ(calls("blockCollision").size(), 1u);
    EXPECT_EQ(calls("blockCollision")[0].get<std::string>(1), "a3");

    // A type beyond the matrix has no cell: it touches and runs nothing, not even with a pod.
    clearCalls();
    // Type 7 refuses nearly every type in the matrix, so touching the pod shows that a type
    // without a cell is let through rather than looked up.
    GameObject& odd = box("odd", 18, 0, 50);
    GameObject& pod = box("pod", 7, 0.9f, 50, 1, 1, 0);
    odd.body->SetLinearVelocity(b2Vec2(5, 0));
    step();
    ASSERT_NE(contactOf(odd, pod), nullptr);
    EXPECT_TRUE(contactOf(odd, pod)->IsTouching());
    EXPECT_EQ(callCount(), 0);
}

TEST_F(ContactsTest, levelLoadingSilencesBeginHandlers) {
    GameObject& a = box("a", 0, 0, 0);
    box("b", 0, 0.9f, 0, 1, 1, 0);
    a.body->SetLinearVelocity(b2Vec2(20, 0));
    // The contact begins during loading and stays alive, so another step after loading would not
    // begin it again. The direct call below shows that only the flag kept the handler quiet and
    // that the pair would otherwise do damage.
    game->levelLoading = true;
    step();
    EXPECT_EQ(callCount(), 0);
    game->levelLoading = false;
    game->contacts->applyCollisionDamage(contactOf(a, *game->getObject("b")));
    EXPECT_EQ(calls("blockCollision").size(), 1u);
}

// ---- Damage: a projectile against a block

struct ProjectileRow {
    const char* title;
    float speed;
    const char* blockFields;
    const char* projectileFields;
    // Chooses which box is made first and so which one is fixture A; the reported normal and the
    // damage must not depend on it.
    bool projectileFirst;
    double strength;     // afterwards, NAN when there is none
    double reported;     // the damage argument
    bool destroyed;      // in deadBlocks, contact disabled
    double pendingScale; // of the velocity, NAN when none is kept
    double speedAfter;   // NAN: not checked
};

TEST_F(ContactsTest, projectileDamageFollowsStrengthDefenceAndFactors) {
    run(R"(gamelua.blockTable.damageFactors.heavy = {damageMultiplier = {wood = 2, stone = 1},
                                                      velocityMultiplier = {wood = 1.2, stone = 3}})");
    // The projectile has mass 2: impact = 0.2 x speed (speeds stay below Box2D's 60 per second).
    const ProjectileRow rows[] = {
        {"ignoreAllDamage", 20, "strength = 5, defence = 2, ignoreAllDamage = true", "", true, 5, 0, false,
         NAN, NAN},
        {"defence takes its share", 20, "strength = 5, defence = 2", "", true, 3, 2, false, NAN, NAN},
        {"projectile as fixture B", 20, "strength = 5, defence = 2", "", false, 3, 2, false, NAN, NAN},
        {"destroyed", 50, "strength = 5, defence = 2", "", true, -3, 5, true, 0.5, 50},
        {"a numeric string is a number", 50, "strength = '5', defence = '2'", "", true, -3, 5, true, 0.5, 50},
        {"damage multiplier and velocity multiplier", 25, "strength = 5, defence = 2, materialName = 'wood'",
         "damageFactors = 'heavy'", true, -3, 5, true, 0.6, 25},
        {"the kept velocity is capped", 50, "strength = 5, defence = 2, materialName = 'stone'",
         "damageFactors = 'heavy'", true, -3, 5, true, 1, 50},
        {"legacy slows at once", 36, "strength = 5, defence = 2", "useLegacyCollisionPath = false", true,
         -0.2, 5, true, NAN, 36 * 17.5 * 0.2 / (7.2 * 2)},
        {"legacy true alike", 36, "strength = 5, defence = 2", "useLegacyCollisionPath = true", true, -0.2, 5,
         true, NAN, 36 * 17.5 * 0.2 / (7.2 * 2)},
        {"legacy factor is capped", 50, "strength = 5, defence = 2", "useLegacyCollisionPath = false", true,
         -3, 5, true, NAN, 50},
        {"a non-boolean is not legacy", 50, "strength = 5, defence = 2", "useLegacyCollisionPath = 1", true,
         -3, 5, true, 0.5, 50},
        {"below defence reports floored negative damage", 5, "strength = 5, defence = 2.5", "", true, 5, -2,
         false, NAN, NAN},
        {"no strength, no damage", 50, "defence = 1", "", true, NAN, 0, false, NAN, NAN},
    };
    // Each row far from the others and nothing destroyed, so the order of creation decides fixture A.
    int n = 0;
    for (const ProjectileRow& row : rows) {
        const float y = 10.f * float(n);
        const std::string shotName = "shot" + std::to_string(n), blockName = "block" + std::to_string(n);
        ++n;
        // A lambda, so that the shot can be made before or after the block. The row's own fields
        // follow 'plain' in the table constructor, so a row that names 'heavy' replaces it, and an
        // empty text merely leaves a trailing comma, which Lua accepts.
        const auto makeShot = [&] {
            GameObject& shot = box(shotName, 4, 0, y, 1, 1, 2);
            fields(shotName, std::string("damageFactors = 'plain', ") + row.projectileFields);
            return &shot;
        };
        GameObject* shot = row.projectileFirst ? makeShot() : nullptr;
        GameObject& block = box(blockName, 0, 0.9f, y, 1, 1, 0);
        if (!shot) shot = makeShot();
        fields(blockName, row.blockFields);
        shot->body->SetLinearVelocity(b2Vec2(row.speed, 0));
        clearCalls();
        step();

        // Guards the row's premise: if Box2D ordered the pair differently, the rows for fixture A
        // and fixture B would test the same case.
        ASSERT_EQ(fixtureAOf(*shot, block), row.projectileFirst ? shot : &block) << row.title;
        const std::vector<lua::LuaTable> hits = calls("projectileCollision");
        ASSERT_EQ(hits.size(), 1u) << row.title;
        const lua::LuaTable& hit = hits[0];
        EXPECT_EQ(hit.get<int>("n"), 8) << row.title;
        EXPECT_EQ(hit.get<std::string>(1), shotName);
        EXPECT_EQ(hit.get<std::string>(2), blockName);
        EXPECT_DOUBLE_EQ(hit.get<double>(4), row.reported) << row.title;
        // From the projectile towards the block, whichever fixture it is.
        EXPECT_NEAR(hit.get<double>(5), 1, 1e-5) << row.title;
        EXPECT_NEAR(hit.get<double>(6), 0, 1e-5) << row.title;
        // The shot's right edge is at 0.5 and the block's left edge at 0.4, so the reported point
        // has to lie around that overlap.
        EXPECT_GT(hit.get<double>(7), 0.3);
        EXPECT_LT(hit.get<double>(7), 0.6);
        EXPECT_NEAR(hit.get<double>(8), y, 0.6);
        if (std::isnan(row.strength)) {
            EXPECT_EQ(table(blockName).getType("strength"), LUA_TNIL);
        } else {
            EXPECT_NEAR(table(blockName).get<double>("strength"), row.strength, 1e-4) << row.title;
        }
        EXPECT_EQ(dead(blockName), row.destroyed) << row.title;
        ASSERT_NE(contactOf(*shot, block), nullptr);
        // Box2D enables a contact again at its next update, so this reads what the handler left in
        // the step just done.
        EXPECT_EQ(contactOf(*shot, block)->IsEnabled(), !row.destroyed) << row.title;
        EXPECT_EQ(shot->pendingVelocity, !std::isnan(row.pendingScale)) << row.title;
        if (!std::isnan(row.pendingScale)) {
            // The scale is the share of the impact beyond the block's strength, with defence left
            // out, times the velocity multiplier and at most 1. At impact 10 against strength 5 it
            // is 0.5; wood's 1.2 makes it 0.6, and stone's 3 would give 1.5 and is cut to 1. The
            // body itself still moves at full speed here, since the scaled velocity is only kept
            // on the object.
            EXPECT_NEAR(shot->pendingVelocityX, row.pendingScale * row.speed, 1e-3) << row.title;
            EXPECT_EQ(shot->pendingVelocityY, 0);
        }
        if (!std::isnan(row.speedAfter)) {
            // With a boolean useLegacyCollisionPath, false as well as true, the body is slowed
            // within the step and no velocity is kept. At speed 36 the damage is 7.2 - 2 = 5.2,
            // only 0.2 more than the strength, which leaves a speed of 8.75. At speed 50 the
            // excess is 3, the factor would pass 1, and the cap leaves the speed at 50.
            EXPECT_NEAR(shot->body->GetLinearVelocity().x, row.speedAfter, 1e-3) << row.title;
        }
    }
    EXPECT_FALSE(warned("Damage factors"));
}

TEST_F(ContactsTest, aDestroyedBlockLetsTheProjectilePassThroughInThatStep) {
    GameObject& shot = box("shot", 1, 0, 0);
    GameObject& wall = box("wall", 0, 0.9f, 0, 1, 1, 0);
    // Impact 0.1 x 1 x 50 = 5 is well above this strength, so the wall is destroyed as the contact
    // begins and the solver must not push the shot back.
    run("gamelua.objects.world.wall.strength = 1");
    shot.body->SetLinearVelocity(b2Vec2(50, 0));
    step();
    EXPECT_TRUE(dead("wall"));
    EXPECT_FLOAT_EQ(shot.body->GetLinearVelocity().x, 50);
    EXPECT_NEAR(shot.body->GetPosition().x, 50 * STEP, 1e-4);

    // A wall that holds stops it.
    GameObject& other = box("other", 1, 0, 10);
    box("strong", 0, 0.9f, 10, 1, 1, 0);
    run("gamelua.objects.world.strong.strength = 100");
    other.body->SetLinearVelocity(b2Vec2(50, 0));
    step();
    EXPECT_LT(other.body->GetLinearVelocity().x, 1);
    (void)wall;
}

TEST_F(ContactsTest, theFrameKeepsTheSlowedVelocityOfAProjectileThatSmashedThrough) {
    // A whole frame calls these script hooks as well, so they are given empty bodies; only the
    // contact functions record anything.
    run("for _, hook in ipairs{'updatePhysicsStep', 'applyForcesAtPhysicsStep', 'clearLuaForceFunctions', "
        "'removeBlocks', 'updateObjectProperties', 'update'} do gamelua[hook] = function() end end");
    game->physicsEnabled = true;
    game->levelLimits = {-1000, 1000, -1000};
    GameObject& shot = box("shot", 4, 0, 0, 1, 1, 2);
    box("wall", 0, 0.9f, 0, 1, 1, 0);
    fields("shot", "damageFactors = 'plain'");
    fields("wall", "strength = 1");
    // The box helper does not enter the shot in this list, so the test does it before the frame
    // that is to apply the kept velocity.
    game->keptVelocityObjects.push_back(&shot);
    shot.body->SetLinearVelocity(b2Vec2(50, 0));
    game->update(STEP);
    ASSERT_EQ(calls("projectileCollision").size(), 1u);
    EXPECT_TRUE(dead("wall"));
    // Impact 10 against the 1 left: 90 % of the speed.
    EXPECT_NEAR(shot.body->GetLinearVelocity().x, 45, 1e-3);
    // The step tests above leave the velocity pending; the frame must both apply it and clear the
    // flag.
    EXPECT_FALSE(shot.pendingVelocity);
}

// The slow one has mass 1 at speed 10, impact 1; the fast one is 2 by 2, so mass 4 at speed 20,
// impact 8. The larger value is reported, with a damage of 0 and no normal or point, and neither
// strength changes.
TEST_F(ContactsTest, twoProjectilesReportTheFasterImpactWithFourArguments) {
    GameObject& slow = box("slow", 1, 0, 0);
    GameObject& fast = box("fast", 4, 0.9f, 0, 2, 2);
    run("gamelua.objects.world.slow.strength = 5 gamelua.objects.world.fast.strength = 5");
    slow.body->SetLinearVelocity(b2Vec2(10, 0));
    fast.body->SetLinearVelocity(b2Vec2(-20, 0));
    step();
    const std::vector<lua::LuaTable> hits = calls("projectileCollision");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].get<int>("n"), 4);
    EXPECT_EQ(hits[0].get<std::string>(1), "slow");
    EXPECT_EQ(hits[0].get<std::string>(2), "fast");
    // mass 4 at speed 20
    EXPECT_NEAR(hits[0].get<double>(3), 0.1 * 4 * 20, 1e-4);
    EXPECT_EQ(hits[0].get<double>(4), 0);
    EXPECT_EQ(table("slow").get<double>("strength"), 5);
    EXPECT_EQ(table("fast").get<double>("strength"), 5);
    EXPECT_FALSE(dead("slow") || dead("fast"));
}

// With the multiplier counted as 1, impact 0.1 x 1 x 40 = 4 takes strength 10 to 6.
TEST_F(ContactsTest, missingDamageFactorsCountAsOneWithOneWarningPerName) {
    GameObject& shot = box("shot", 4, 0, 0);
    box("block", 0, 0.9f, 0, 1, 1, 0);
    run("gamelua.objects.world.block.strength = 10 gamelua.objects.world.shot.damageFactors = 'nothing'");
    shot.body->SetLinearVelocity(b2Vec2(40, 0));
    step();
    ASSERT_EQ(calls("projectileCollision").size(), 1u);
    EXPECT_NEAR(table("block").get<double>("strength"), 6, 1e-4);
    // Again with the contact begun anew: no second warning for the same name.
    game->contacts->applyCollisionDamage(contactOf(shot, *game->getObject("block")));
    EXPECT_EQ(log.count("Damage factors \"nothing\" are missing; their multipliers are 1"), 1);

    // Each setup removes one level more: the velocityMultiplier table, then all damage factors,
    // then blockTable itself. The order matters, as the earlier snippets index tables that the
    // later ones remove. One warning for 'half' must cover all three.
    for (const char* setup : {"gamelua.blockTable.damageFactors.half = {damageMultiplier = {}}",
                              "gamelua.blockTable.damageFactors = nil", "gamelua.blockTable = nil"}) {
        run(setup);
        // The game holds its own handle to the table, which would outlive the cleared script
        // field, so it is emptied by hand.
        if (game->getType("blockTable") != LUA_TTABLE) game->blockTable = lua::LuaTable();
        run("gamelua.objects.world.shot.damageFactors = 'half'");
        game->contacts->applyCollisionDamage(contactOf(shot, *game->getObject("block")));
        // Handlers keep a script error instead of throwing it, so without this call an error in
        // one of these setups would go unnoticed.
        game->contacts->rethrowScriptError();
    }
    EXPECT_EQ(log.count("Damage factors \"half\" are missing; their multipliers are 1"), 1);
    // One call from the step, one from the repeat with 'nothing' and three from the setups:
    // missing factors never stop the report.
    EXPECT_EQ(calls("projectileCollision").size(), 5u);
}

// ---- Damage: two blocks

struct BlockRow {
    // One moving block A against a static B, with the strengths, the sum of both damages and the
    // dead flags expected after one step.
    const char* title;
    int typeB;
    const char* nameB;
    const char* fieldsA;
    const char* fieldsB;
    double strengthA, strengthB, total;
    bool deadA, deadB;
};

// Each side's damage is impact less defence, never below 0: defence 2 leaves 0.3, so 10 becomes
// 9.7 and the total is 2.3 + 0.3 = 2.6. A destroyed block adds only the strength it had: 2.3 + 1 =
// 3.3. When one block is ground, by type 2 or by the name "ground", ignoreGroundDamage on either
// block spares both.
TEST_F(ContactsTest, blockDamageSparesGroundDefenceAndTouchDestroyers) {
    // A moves at 23 against a resting B: impact 2.3.
    const BlockRow rows[] = {
        {"both take the impact", 0, "b", "strength = 10", "strength = 10", 7.7, 7.7, 4.6, false, false},
        {"defence above the impact", 0, "b", "strength = 10", "strength = 10, defence = 3", 7.7, 10, 2.3,
         false, false},
        {"defence below the impact", 0, "b", "strength = 10", "strength = 10, defence = 2", 7.7, 9.7, 2.6,
         false, false},
        {"destroyOnTouch spares the other", 0, "b", "strength = 10, destroyOnTouch = true", "strength = 10",
         7.7, 10, 2.3, false, false},
        {"noCollisionDamage spares the other", 0, "b", "strength = 10, noCollisionDamage = true",
         "strength = 10", 7.7, 10, 2.3, false, false},
        {"ignoreAllDamage spares itself", 0, "b", "strength = 10, ignoreAllDamage = true", "strength = 10",
         10, 7.7, 2.3, false, false},
        {"a destroyed block counts what it had", 0, "b", "strength = 10", "strength = 1", 7.7, -1.3, 3.3,
         false, true},
        {"both destroyed", 0, "b", "strength = 2", "strength = 1", -0.3, -1.3, 3, true, true},
        {"ground by type", 2, "floor", "strength = 10, ignoreGroundDamage = true", "strength = 10", 10, 10, 0,
         false, false},
        {"ground by name", 0, "ground", "strength = 10", "strength = 10, ignoreGroundDamage = true", 10, 10,
         0, false, false},
        {"ground damages without the flag", 2, "floor", "strength = 10", "strength = 10", 7.7, 7.7, 4.6,
         false, false},
        {"ignoreGroundDamage needs ground", 0, "b", "strength = 10, ignoreGroundDamage = true",
         "strength = 10", 7.7, 7.7, 4.6, false, false},
        {"no strength, no damage", 0, "b", "", "strength = 10", NAN, 7.7, 2.3, false, false},
    };
    int n = 0;
    for (const BlockRow& row : rows) {
        const float y = 10.f * float(n);
        const std::string nameA = "a" + std::to_string(n);
        // The name "ground" is itself what the rule matches, so it takes no number. Only one row
        // may use it, because a second box of that name would replace the first in the object map.
        const std::string nameB =
            row.nameB == std::string("ground") ? "ground" : row.nameB + std::to_string(n);
        ++n;
        GameObject& a = box(nameA, 0, 0, y);
        box(nameB, row.typeB, 0.9f, y, 1, 1, 0);
        fields(nameA, row.fieldsA);
        fields(nameB, row.fieldsB);
        a.body->SetLinearVelocity(b2Vec2(23, 0));
        clearCalls();
        step();

        const std::vector<lua::LuaTable> hits = calls("blockCollision");
        ASSERT_EQ(hits.size(), 1u) << row.title;
        EXPECT_EQ(hits[0].get<int>("n"), 8);
        EXPECT_EQ(hits[0].get<std::string>(1), nameA);
        EXPECT_EQ(hits[0].get<std::string>(2), nameB);
        EXPECT_NEAR(hits[0].get<double>(3), 2.3, 1e-5) << row.title;
        // Unfloored.
        EXPECT_NEAR(hits[0].get<double>(4), row.total, 1e-5) << row.title;
        EXPECT_NEAR(hits[0].get<double>(5), 1, 1e-5);
        if (std::isnan(row.strengthA)) {
            EXPECT_EQ(table(nameA).getType("strength"), LUA_TNIL);
        } else {
            EXPECT_NEAR(table(nameA).get<double>("strength"), row.strengthA, 1e-5) << row.title;
        }
        EXPECT_NEAR(table(nameB).get<double>("strength"), row.strengthB, 1e-5) << row.title;
        EXPECT_EQ(dead(nameA), row.deadA) << row.title;
        EXPECT_EQ(dead(nameB), row.deadB) << row.title;
    }
}

// At impact 2 the joint with breakForce 2.5 must hold even though the multiplied impact is 6. The
// joints name the block once as their first end and once as their second, so both ends are matched
// against it.
TEST_F(ContactsTest, breakableJointsAreAskedWithTheImpactBeforeTheMultiplier) {
    run(R"(gamelua.blockTable.damageFactors.heavy = {damageMultiplier = {wood = 3}, velocityMultiplier = {}}
           gamelua.objects.joints = {low = {breakable = true, breakForce = 1.5},
                                     high = {breakable = true, breakForce = 2.5},
                                     blockJoint = {breakable = true, breakForce = 1}})");
    game->joints.push_back({"low", "block", "elsewhere"});
    game->joints.push_back({"high", "elsewhere", "block"});
    game->joints.push_back({"blockJoint", "a", "elsewhere"});
    GameObject& shot = box("shot", 4, 0, 0);
    box("block", 0, 0.9f, 0, 1, 1, 0);
    run("gamelua.objects.world.block.materialName = 'wood' gamelua.objects.world.shot.damageFactors = "
        "'heavy'");
    // Impact 2, 6 after the multiplier: only the joint below 2 breaks.
    shot.body->SetLinearVelocity(b2Vec2(20, 0));
    step();
    std::vector<lua::LuaTable> broken = calls("destroyJointDeferred");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].get<std::string>(1), "low");
    EXPECT_NEAR(calls("projectileCollision")[0].get<double>(3), 6, 1e-4);

    // Both blocks of a block contact are asked, with the block impact.
    clearCalls();
    GameObject& a = box("a", 0, 0, 10);
    box("b", 0, 0.9f, 10, 1, 1, 0);
    // Mass 1 at speed 12 gives impact 1.2, just above blockJoint's breakForce of 1. The stub only
    // records the request, so the earlier joints are still listed, but they belong to neither of
    // these blocks.
    a.body->SetLinearVelocity(b2Vec2(12, 0));
    step();
    broken = calls("destroyJointDeferred");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].get<std::string>(1), "blockJoint");
}

// ---- Plunger gluing

TEST_F(ContactsTest, aPlungerStopsAndGluesProjectilesAndPods) {
    // The plunger is two objects: the tip is what gets touched, and its plungerName leads to the
    // arm, whose body takes the weld. The arm stands well away, so it has no contact of its own.
    GameObject& arm = box("arm", 0, 5, -5);
    GameObject& tip = box("tip", 16, 0.9f, 0, 1, 1, 0);
    GameObject& shot = box("shot", 4, 0, 0);
    run("gamelua.objects.world.tip.plungerName = 'arm'");
    shot.body->SetLinearVelocity(b2Vec2(10, 0));
    step();
    ASSERT_EQ(game->pendingWelds.size(), 1u);
    EXPECT_EQ(game->pendingWelds[0].first, arm.body);
    EXPECT_EQ(game->pendingWelds[0].second, shot.body);
    EXPECT_TRUE(table("shot").isTrue("gluedToBlock"));
    EXPECT_EQ(table("shot").getType("grabber"), LUA_TNIL);
    // Disabling the contact stops the solver from pushing the shot off the tip, so it comes to
    // rest where it was caught.
    EXPECT_FALSE(contactOf(shot, tip)->IsEnabled());
    EXPECT_EQ(shot.body->GetLinearVelocity(), b2Vec2(0, 0));
    // Box2D allows no joint to be made while the world is locked in a step, so the handler only
    // queues the pair of bodies. This call makes the joints afterwards and empties the queue,
    // which the pod's count of 1 below relies on.
    game->jointsApi->weldPendingBodies();
    ASSERT_NE(shot.body->GetJointList(), nullptr);
    EXPECT_EQ(shot.body->GetJointList()->other, arm.body);
    EXPECT_EQ(shot.body->GetJointList()->joint->GetType(), e_weldJoint);

    // A pod touches a plunger only through a shared group; it is marked grabbed once.
    GameObject& pod = box("pod", 7, 0, 10);
    GameObject& tip2 = box("tip2", 16, 0.9f, 10, 1, 1, 0);
    run("gamelua.objects.world.tip2.plungerName = 'arm'");
    // The cell 7-16 does not collide; an equal positive group overrides it.
    pod.setFilterGroup(4);
    tip2.setFilterGroup(4);
    pod.body->SetLinearVelocity(b2Vec2(10, 3));
    step();
    EXPECT_EQ(table("pod").get<std::string>("grabber"), "arm");
    EXPECT_EQ(table("arm").get<std::string>("grabbedPod"), "pod");
    EXPECT_TRUE(table("pod").isTrue("gluedToBlock"));
    EXPECT_EQ(pod.body->GetLinearVelocity(), b2Vec2(0, 0));
    ASSERT_EQ(game->pendingWelds.size(), 1u);
    EXPECT_EQ(game->pendingWelds[0].second, pod.body);
    // The pod is already marked as glued, so a second begin must not queue a second weld.
    game->contacts->applyCollisionDamage(contactOf(pod, tip2));
    EXPECT_EQ(game->pendingWelds.size(), 1u);
}

TEST_F(ContactsTest, gluingNeedsAPlungerObjectAndSkipsTheWeldWithoutItsBody) {
    box("tip", 16, 0.9f, 0, 1, 1, 0);
    GameObject& shot = box("shot", 4, 0, 0);
    run("gamelua.objects.world.tip.plungerName = 'nobody'");
    shot.body->SetLinearVelocity(b2Vec2(10, 0));
    step();
    EXPECT_TRUE(warned("names no object \"nobody\""));
    EXPECT_TRUE(game->pendingWelds.empty());
    EXPECT_EQ(table("shot").getType("gluedToBlock"), LUA_TNIL);

    // An object with a script table but no body. Unlike the unknown name above, it is found, so
    // the shot is still marked as glued and only the weld is left out.
    auto ghost = std::make_unique<GameObject>(game->world.get());
    ghost->name = "ghost";
    ghost->toLuaTable(game->worldTable, false);
    game->objects["ghost"] = std::move(ghost);
    box("tip2", 16, 0.9f, 10, 1, 1, 0);
    GameObject& shot2 = box("shot2", 4, 0, 10);
    run("gamelua.objects.world.tip2.plungerName = 'ghost'");
    shot2.body->SetLinearVelocity(b2Vec2(10, 0));
    step();
    EXPECT_TRUE(warned("Plunger object ghost has no body; shot2 is not welded to it"));
    EXPECT_TRUE(game->pendingWelds.empty());
    EXPECT_TRUE(table("shot2").isTrue("gluedToBlock"));
}

// Impact 0.1 x 1 x 100 = 10 destroys the tip's strength of 1. Damage therefore has to be settled
// before gluing, or the shot would be welded because of a tip that is about to go.
TEST_F(ContactsTest, aDestroyedTargetIsNotGlued) {
    GameObject& arm = box("arm", 0, 5, -5);
    box("tip", 16, 0.9f, 0, 1, 1, 0);
    GameObject& shot = box("shot", 4, 0, 0);
    run("gamelua.objects.world.tip.plungerName = 'arm' gamelua.objects.world.tip.strength = 1");
    shot.body->SetLinearVelocity(b2Vec2(100, 0));
    step();
    EXPECT_TRUE(dead("tip"));
    EXPECT_TRUE(game->pendingWelds.empty());
    (void)arm;
}

// ---- Script errors

TEST_F(ContactsTest, aScriptErrorInAStepIsRaisedAfterItAndSkipsTheRestOfThatStep) {
    // Records first and raises afterwards, so the count shows how many handlers ran, including the
    // one that failed.
    run("gamelua.blockCollision = function(a) calls[#calls + 1] = {name = 'blockCollision', a} error('boom') "
        "end");
    // Two pairs begin in the same step; the first error must keep the second pair's handler from
    // running.
    for (int i = 0; i < 2; ++i) {
        GameObject& a = box("a" + std::to_string(i), 0, 0, 10.f * float(i));
        box("b" + std::to_string(i), 0, 0.9f, 10.f * float(i), 1, 1, 0);
        a.body->SetLinearVelocity(b2Vec2(5, 0));
    }
    EXPECT_THROW(step(), lua::LuaException);
    EXPECT_EQ(calls("blockCollision").size(), 1u);
    // The world is usable again and the error is not raised twice.
    EXPECT_FALSE(game->world->IsLocked());
    box("c", 0, 50, 50);
    EXPECT_NO_THROW(step());
    EXPECT_NO_THROW(game->contacts->rethrowScriptError());
}

TEST_F(ContactsTest, anErrorFromAContactEndedOutsideAStepWaitsForTheCaller) {
    GameObject& field = box("field", 14, 0, 0, 2, 2, 0);
    GameObject& ball = box("ball", 0, 0.5f, 0);
    run("gamelua.objects.world.field.force = 3");
    step();
    ASSERT_EQ(calls("forceCollision").size(), 1u);
    run("gamelua.forceCollision = function() error('ended') end");
    // Destroying a touching body ends its contact at once, and the end handler runs inside this
    // call with no stepWorld around it to raise the error. The error must be held there, and the
    // caller has to ask for it.
    game->world->DestroyBody(ball.body);
    // Box2D has freed the body while the object lives on in the game's map, so the pointer must
    // not be left dangling.
    ball.body = nullptr;
    EXPECT_THROW(game->contacts->rethrowScriptError(), lua::LuaException);
    (void)field;
}

} // namespace
