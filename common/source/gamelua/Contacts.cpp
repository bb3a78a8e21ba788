/*
 * Decides whether two physics fixtures collide and what their contact does. The constructor fills
 * a table indexed by both objects' colliderType; shouldCollide reads its collides flag, and
 * beginContact, endContact and preSolve take a handler from it for run. run sends special contacts
 * to LevelEffects and the rest to applyCollisionDamage, which lowers strength in the objects'
 * script tables and calls projectileCollision or blockCollision in Lua. An exception from a
 * handler waits in scriptError until stepWorld rethrows it, so the world should be stepped through
 * stepWorld.
 */
#include "gamelua/Contacts.h"

#include "ContactFields.h"
#include "gamelua/GameLua.h"
#include "gamelua/Joints.h"
#include "gamelua/LevelEffects.h"
#include "lang/Log.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace gamelua {

using contact::Fields;
using contact::objectsOf;

namespace {

bool isProjectile(int type) {
    return type == 1 || type == 4;
}

bool isStatic(const b2Body* body) {
    return body->GetType() == b2_staticBody;
}

// Which pairs never touch: for each type, the types it does not collide with (symmetric).
const std::initializer_list<int> NO_COLLISION[Contacts::COLLIDER_TYPES] = {
    {7, 10, 12, 13},
    {2, 7, 9, 11, 12, 13, 14, 15},
    {1, 2, 10, 12, 13, 14, 15},
    {7, 12, 13},
    {6, 7, 11, 13},
    {6, 7, 12, 13, 17},
    {4, 5, 13},
    {0, 1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
    {7, 10, 12, 13},
    {1, 7, 10, 12, 13},
    {0, 2, 7, 8, 9, 12, 13},
    {1, 4, 7, 12, 13},
    {0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 13},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
    {1, 2, 7, 14},
    {1, 2, 7, 15},
    {7},
    {5, 7},
};

bool either(int a, int b, int type) {
    return a == type || b == type;
}

// The first match wins, so the order of the tests is part of the rules: 7 with 14 is
// COLLISION_DAMAGE because 6 and 7 are tested before 14. The result is the same for (a, b) and (b,
// a), which the table relies on.
ContactHandler beginHandler(int a, int b) {
    using H = ContactHandler;
    if (either(a, b, 6) || either(a, b, 7)) return H::COLLISION_DAMAGE;
    if ((a == 4 && b == 17) || (a == 17 && b == 4)) return H::BEGIN_BUBBLE;
    // Leaving out 17 here and on the next line lets 14 or 15 with 17 fall through to
    // COLLISION_DAMAGE.
    if (either(a, b, 14) && !either(a, b, 17)) return H::BEGIN_FORCE_FIELD;
    if (either(a, b, 15) && !either(a, b, 17)) return H::BEGIN_WATER;
    if (either(a, b, 17)) return H::COLLISION_DAMAGE;
    if (either(a, b, 13)) {
        const int other = a == 13 ? b : a;
        return other == 16 ? H::COLLISION_DAMAGE : H::NONE;
    }
    if (either(a, b, 10)) {
        const int other = a == 10 ? b : a;
        if (other == 10) return H::NONE;
        // Only 0 to 5, 8, 9, 11, 12 and 16 can get this far, as the other types returned above. So
        // 10 with 3 begins a hoop and 10 with 11 deals damage.
        return other <= 5 || other == 8 || other == 9 ? H::BEGIN_HOOP : H::COLLISION_DAMAGE;
    }
    if (either(a, b, 9)) {
        const int other = a == 9 ? b : a;
        if (other == 9) return H::NONE;
        // 9 with 10 never arrives here, since the hoop branch above has already taken it.
        return other <= 5 || other == 8 ? H::BEGIN_PORTAL : H::COLLISION_DAMAGE;
    }
    if (a == b && (a == 8 || a == 11 || a == 12)) return H::NONE;
    return H::COLLISION_DAMAGE;
}

// Does not put 6, 7 and 17 first as beginHandler does: 14 with 17 begins as COLLISION_DAMAGE but
// ends as END_FORCE_FIELD. An end handler can therefore see a pair whose matching begin handler
// did not run.
ContactHandler endHandler(int a, int b) {
    using H = ContactHandler;
    if (either(a, b, 14)) return H::END_FORCE_FIELD;
    if (either(a, b, 15)) return H::END_WATER;
    // Includes 9, so 9 with 10 is a hoop at its end as at its beginning; the portal line below
    // stops at 8.
    if ((a == 10 && b <= 9) || (b == 10 && a <= 9)) return H::END_HOOP;
    if ((a == 9 && b <= 8) || (b == 9 && a <= 8)) return H::END_PORTAL;
    return H::NONE;
}

} // namespace

Contacts::Contacts(GameLua& game) : game(game) {
    initContactHandlers();
}

void Contacts::publish(lua::LuaObject&) {}

// Fills both orders of each pair, so a lookup needs no sorting of the two types.
void Contacts::initContactHandlers() {
    for (int a = 0; a < COLLIDER_TYPES; ++a) {
        for (int b = 0; b < COLLIDER_TYPES; ++b) {
            ContactHandlerCell& cell = contactHandlers[a][b];
            cell.onBegin = beginHandler(a, b);
            cell.onEnd = endHandler(a, b);
        }
        // Clears the flag in both orders, so listing a pair under one of its types is enough to
        // switch it off. Removing a pair means removing it from both rows.
        for (int b : NO_COLLISION[a])
            contactHandlers[a][b].collides = contactHandlers[b][a].collides = false;
    }
    // One flag for the whole table lets preSolve, which Box2D may call for many contacts in a
    // step, return before any lookup when no cell has a handler.
    for (const auto& row : contactHandlers)
        for (const ContactHandlerCell& cell : row)
            anyPreSolve = anyPreSolve || cell.onPreSolve != ContactHandler::NONE;
}

// The range test must come before the indexing, since colliderType may lie outside the table;
// callers have to expect null.
const ContactHandlerCell* Contacts::cellOf(const GameObject& a, const GameObject& b) const {
    const int ta = a.colliderType, tb = b.colliderType;
    if (ta < 0 || ta >= COLLIDER_TYPES || tb < 0 || tb >= COLLIDER_TYPES) return nullptr;
    return &contactHandlers[ta][tb];
}

bool Contacts::shouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) {
    const b2Filter& fa = fixtureA->GetFilterData();
    const b2Filter& fb = fixtureB->GetFilterData();
    // A shared non-zero group decides alone, positive for and negative against. Two fixtures in
    // group 3 collide even when their types are listed in NO_COLLISION.
    if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
    // Both sides must accept each other; one refusing mask is enough to stop the pair.
    if ((fa.maskBits & fb.categoryBits) == 0 || (fa.categoryBits & fb.maskBits) == 0) return false;
    const GameObject* a = physics::getUserObject<GameObject>(fixtureA);
    const GameObject* b = physics::getUserObject<GameObject>(fixtureB);
    if (!a || !b) return true;
    // Types without a cell collide and run nothing.
    const ContactHandlerCell* cell = cellOf(*a, *b);
    // The type table and each object's own collides flag can all veto the contact.
    return (!cell || cell->collides) && a->collides && b->collides;
}

void Contacts::beginContact(b2Contact* contact) {
    // Contacts that begin while a level loads are dropped, so overlaps met then run no handler
    // here.
    if (game.levelLoading) return;
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    if (const ContactHandlerCell* cell = cellOf(*a, *b)) run(cell->onBegin, contact);
}

// The portal and hoop end handlers test levelLoading themselves.
void Contacts::endContact(b2Contact* contact) {
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    if (const ContactHandlerCell* cell = cellOf(*a, *b)) run(cell->onEnd, contact);
}

void Contacts::preSolve(b2Contact* contact, const b2Manifold*) {
    if (!anyPreSolve) return;
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    if (const ContactHandlerCell* cell = cellOf(*a, *b)) run(cell->onPreSolve, contact);
}

void Contacts::run(ContactHandler handler, b2Contact* contact) {
    // After a first exception no further handler runs until it has been rethrown. The rest of that
    // step still moves bodies, but without damage or effects, and the first error is not
    // overwritten by a later one.
    if (handler == ContactHandler::NONE || scriptError) return;
    LevelEffects& effects = *game.levelEffects;
    try {
        switch (handler) {
        case ContactHandler::NONE:
            break;
        case ContactHandler::COLLISION_DAMAGE:
            applyCollisionDamage(contact);
            break;
        case ContactHandler::BEGIN_PORTAL:
            effects.beginPortalContact(contact);
            break;
        case ContactHandler::END_PORTAL:
            effects.endPortalContact(contact);
            break;
        case ContactHandler::BEGIN_HOOP:
            effects.beginHoopContact(contact);
            break;
        case ContactHandler::END_HOOP:
            effects.endHoopContact(contact);
            break;
        case ContactHandler::BEGIN_FORCE_FIELD:
            effects.beginForceFieldContact(contact);
            break;
        case ContactHandler::END_FORCE_FIELD:
            effects.endForceFieldContact(contact);
            break;
        case ContactHandler::BEGIN_WATER:
            effects.beginWaterContact(contact);
            break;
        case ContactHandler::END_WATER:
            effects.endWaterContact(contact);
            break;
        case ContactHandler::BEGIN_BUBBLE:
            effects.beginBubbleContact(contact);
            break;
        }
    } catch (...) {
        // Box2D cannot unwind: the world would stay locked.
        scriptError = std::current_exception();
    }
}

// The first call raises an error left by a contact callback outside a step, such as the end of a
// contact when a body is destroyed, and then the step is not taken. The second raises errors from
// this step once Step has returned and the world is unlocked.
void Contacts::stepWorld(float timeStep) {
    rethrowScriptError();
    game.world->Step(timeStep, game.velocityIterations, game.positionIterations);
    rethrowScriptError();
}

void Contacts::rethrowScriptError() {
    // The exchange empties scriptError before throwing, so an error is raised once and handlers
    // can run again afterwards.
    if (std::exception_ptr error = std::exchange(scriptError, nullptr)) std::rethrow_exception(error);
}

void Contacts::applyCollisionDamage(b2Contact* contact) {
    if (game.levelLoading) return;
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    // Both objects need an entry in the world table; otherwise there is no damage, no script call
    // and no gluing.
    if (!Fields(game.worldTable, a->name).exists() || !Fields(game.worldTable, b->name).exists()) return;

    if (a->inPortal) game.levelEffects->checkHoopTrigger(*a, a->portalObject);
    if (b->inPortal) game.levelEffects->checkHoopTrigger(*b, b->portalObject);

    const bool projectileA = isProjectile(a->colliderType), projectileB = isProjectile(b->colliderType);
    b2WorldManifold manifold;
    // Box2D leaves the world manifold untouched when a contact has no points, and b2Vec2 does not
    // clear itself. Zeroing first means scripts then get 0 instead of stray memory.
    manifold.normal.SetZero();
    manifold.points[0].SetZero();
    contact->GetWorldManifold(&manifold);

    // Two projectiles do not damage each other; the script is only told of the hit. The impact
    // comes from the faster body, B on a tie: mass 2 at speed 15 gives 0.1 * 30 = 3. The call
    // carries no normal or point, and gluing is skipped.
    if (projectileA && projectileB) {
        const b2Body* bodyA = contact->GetFixtureA()->GetBody();
        const b2Body* bodyB = contact->GetFixtureB()->GetBody();
        const b2Body* faster =
            bodyA->GetLinearVelocity().LengthSquared() > bodyB->GetLinearVelocity().LengthSquared() ? bodyA
                                                                                                    : bodyB;
        const float impact = 0.1f * (faster->GetMass() * faster->GetLinearVelocity().Length());
        game.callFunction("projectileCollision", a->name, b->name, impact, 0);
        return;
    }
    if (projectileA || projectileB)
        projectileCollision(contact, projectileA ? *a : *b, projectileA ? *b : *a, projectileA, manifold);
    else
        blockCollision(*a, *b, manifold);
    // Must follow the damage, because it leaves out objects that were just entered in deadBlocks.
    glueToPlunger(contact, *a, *b);
}

// Reads the two multipliers for a material from the named entry under damageFactors in blockTable.
// Each falls back to 1 on its own, so a material listed only under damageMultiplier keeps a
// velocity multiplier of 1.
std::pair<float, float> Contacts::damageFactors(const std::string& factorsName, const std::string& material) {
    const Fields factors = Fields(game.blockTable).sub("damageFactors").sub(factorsName);
    const Fields damage = factors.sub("damageMultiplier"), velocity = factors.sub("velocityMultiplier");
    if (!damage.exists() || !velocity.exists()) {
        // insert succeeds only the first time for a name, so a missing entry is logged once and
        // not at each contact.
        if (missingFactors.insert(factorsName).second)
            KESTRA_LOG("", lang::log::WARNING, "Damage factors \"%s\" are missing; their multipliers are 1",
                       factorsName.c_str());
    }
    return {float(damage.number(material.c_str()).value_or(1)),
            float(velocity.number(material.c_str()).value_or(1))};
}

// Damages other but not the projectile, then reports to the script. Joints are tested against the
// plain impact, before the material multiplier. With mass 2, speed 15, multiplier 2, strength 10
// and defence 1, the joints see 3, the impact becomes 6, the damage is 5 and strength drops to 5.
void Contacts::projectileCollision(b2Contact* contact, GameObject& projectile, GameObject& other,
                                   bool projectileIsA, const b2WorldManifold& manifold) {
    const Fields projectileFields(game.worldTable, projectile.name);
    const Fields otherFields(game.worldTable, other.name);
    const std::string material = otherFields.string("materialName");
    const auto [damageMultiplier, velocityMultiplier] =
        damageFactors(projectileFields.string("damageFactors"), material);
    const bool legacy = projectileFields.type("useLegacyCollisionPath") == LUA_TBOOLEAN;

    b2Body* body = projectile.body;
    const float mass = body ? body->GetMass() : 0;
    const b2Vec2 velocity = body ? body->GetLinearVelocity() : b2Vec2(0, 0);
    float impact = 0.1f * mass * velocity.Length();
    game.jointsApi->destroyBreakableJoints(other.name, impact);
    impact *= damageMultiplier;

    float damage = 0;
    // An object without a numeric strength cannot be damaged, but the script still hears of the
    // hit.
    if (const std::optional<double> strength = otherFields.number("strength")) {
        const float defence = float(otherFields.number("defence").value_or(0));
        if (!otherFields.flag("ignoreAllDamage")) {
            damage = impact - defence;
            if (damage > 0) {
                const float old = float(*strength);
                const float left = old - damage;
                otherFields.set("strength", double(left));
                if (left <= 0) {
                    // Death is only recorded here; Box2D does not allow a body to be destroyed
                    // inside a contact callback.
                    if (!game.deadBlocks.isEmpty()) game.deadBlocks.set(other.name, otherFields.get());
                    // A factor that is not finite (no impact to divide by) leaves the velocity alone.
                    if (legacy) {
                        // left is zero or below here, so the factor is not negative: left -1,
                        // impact 7 and mass 5 give 17.5 / 35, half the velocity. The cap of 1
                        // keeps the projectile from speeding up.
                        const float factor = std::min(-17.5f * left / (impact * mass), 1.f);
                        if (body && !isStatic(body) && std::isfinite(factor))
                            body->SetLinearVelocity(factor * velocity);
                    } else {
                        // The share of the impact left after the object's strength is spent:
                        // impact 10 against strength 4 keeps 0.6 of the velocity with a multiplier
                        // of 1.
                        float factor = std::min((impact - old) / impact * velocityMultiplier, 1.f);
                        if (!std::isfinite(factor)) factor = 1;
                        // On this path the body is not changed; the new velocity is only noted on
                        // the projectile, worked out from the velocity read at the top.
                        projectile.pendingVelocityX = factor * velocity.x;
                        projectile.pendingVelocityY = factor * velocity.y;
                        projectile.pendingVelocity = true;
                    }
                    // Box2D then skips its response to this contact for the current step, so the
                    // projectile is not stopped by what it just broke. The reported damage is cut
                    // to the strength that was left: 9 against strength 4 reports 4.
                    contact->SetEnabled(false);
                    damage = old;
                }
            }
        }
    }
    // Box2D's normal points from fixture A to fixture B; the sign turns it to run from the
    // projectile to the other object in both cases.
    const float sign = projectileIsA ? 1.f : -1.f;
    game.callFunction("projectileCollision", projectile.name, other.name, impact, std::floor(damage),
                      sign * manifold.normal.x, sign * manifold.normal.y, manifold.points[0].x,
                      manifold.points[0].y);
}

// Uses one impact for both sides, a tenth of the length of the momentum difference: mass 2 at (5,
// 0) against mass 1 at (-10, 0) gives 0.1 * 20 = 2. A missing body counts as no momentum.
void Contacts::blockCollision(GameObject& a, GameObject& b, const b2WorldManifold& manifold) {
    const Fields fieldsA(game.worldTable, a.name), fieldsB(game.worldTable, b.name);
    const bool ground =
        a.colliderType == 2 || b.colliderType == 2 || a.name == "ground" || b.name == "ground";
    // The flag on either object is enough, and it cancels the damage to both sides.
    const bool ignoreGround =
        ground && (fieldsA.flag("ignoreGroundDamage") || fieldsB.flag("ignoreGroundDamage"));
    // noCollisionDamage protects the partner, while ignoreAllDamage protects the object that
    // carries it.
    const bool sparedB = fieldsA.flag("noCollisionDamage") || fieldsB.flag("ignoreAllDamage");
    const bool sparedA = fieldsB.flag("noCollisionDamage") || fieldsA.flag("ignoreAllDamage");

    const b2Vec2 momentumA = a.body ? a.body->GetMass() * a.body->GetLinearVelocity() : b2Vec2(0, 0);
    const b2Vec2 momentumB = b.body ? b.body->GetMass() * b.body->GetLinearVelocity() : b2Vec2(0, 0);
    const float impact = 0.1f * (momentumA - momentumB).Length();

    // The damage dealt to one side; the other side's destroyOnTouch spares it.
    const auto damageTo = [&](const GameObject& object, const Fields& fields, const Fields& others) -> float {
        if (ignoreGround) return 0;
        const std::optional<double> strength = fields.number("strength");
        if (!strength) return 0;
        const std::optional<double> defence = fields.number("defence");
        // Defence works first as a threshold and then as a deduction: with strength 10 and defence
        // 3, an impact of 2 does nothing, while 5 deals 2 and leaves 8.
        if (defence && impact < float(*defence)) return 0;
        if (others.flag("destroyOnTouch")) return 0;
        const float d = impact - float(defence.value_or(0));
        const float left = float(*strength) - d;
        fields.set("strength", double(left));
        if (left > 0) return d;
        if (!game.deadBlocks.isEmpty()) game.deadBlocks.set(object.name, fields.get());
        // A destroyed object counts only for the strength it still had, not for the whole blow.
        return float(*strength);
    };
    float total = sparedA ? 0 : damageTo(a, fieldsA, fieldsB);
    // The script receives the sum for both sides; a spared side adds nothing.
    if (!sparedB) total = damageTo(b, fieldsB, fieldsA) + total;

    // Joints depend on the impact alone, so they can break even when the damage was spared.
    game.jointsApi->destroyBreakableJoints(a.name, impact);
    game.jointsApi->destroyBreakableJoints(b.name, impact);
    game.callFunction("blockCollision", a.name, b.name, impact, total, manifold.normal.x, manifold.normal.y,
                      manifold.points[0].x, manifold.points[0].y);
}

// Fixes a target of type 4 or 7 to the object that a type 16 object names in plungerName, not to
// the type 16 object itself. Nothing happens if either one is dead or the target already has a
// grabber.
void Contacts::glueToPlunger(b2Contact* contact, GameObject& a, GameObject& b) {
    const Fields dead(game.deadBlocks);
    if (dead.type(a.name.c_str()) == LUA_TTABLE || dead.type(b.name.c_str()) == LUA_TTABLE) return;
    if (a.colliderType != 16 && b.colliderType != 16) return;
    GameObject& target = a.colliderType == 16 ? b : a;
    const GameObject& plunger = a.colliderType == 16 ? a : b;
    const Fields targetFields(game.worldTable, target.name);
    const int grabber = targetFields.type("grabber");
    // A grabber set below for type 7 makes later contacts stop here, so the first plunger keeps
    // its target.
    if (grabber == LUA_TSTRING || grabber == LUA_TNUMBER) return;
    if (target.colliderType != 4 && target.colliderType != 7) return;

    const std::string plungerName = Fields(game.worldTable, plunger.name).string("plungerName");
    GameObject* plungerObject = game.getObject(plungerName);
    if (!plungerObject) {
        KESTRA_LOG("", lang::log::WARNING, "Plunger %s names no object \"%s\"; %s is not glued",
                   plunger.name.c_str(), plungerName.c_str(), target.name.c_str());
        return;
    }
    b2Body* plungerBody = plungerObject->physical ? plungerObject->body : nullptr;
    if (target.colliderType == 7) {
        targetFields.set("grabber", plungerObject->name);
        Fields(game.worldTable, plungerObject->name).set("grabbedPod", target.name);
    }
    // Stops the target before it is welded, so that it does not carry its old motion into the
    // joint.
    if (target.body && !isStatic(target.body)) target.body->SetLinearVelocity(b2Vec2(0, 0));
    // Box2D creates no joints while the world is locked in a step, so the pair of bodies is queued
    // in pendingWelds.
    if (plungerBody && target.body)
        game.pendingWelds.emplace_back(plungerBody, target.body);
    else
        KESTRA_LOG("", lang::log::WARNING, "Plunger object %s has no body; %s is not welded to it",
                   plungerObject->name.c_str(), target.name.c_str());
    contact->SetEnabled(false);
    targetFields.set("gluedToBlock", true);
}

} // namespace gamelua
