/*
 * Turns physics contacts into level effects for portals, hoops, force fields, water and bubbles. A
 * handler resolves the contact to two game objects, tells their roles apart by collider type or by
 * their fields in the world table, then changes object state or calls a script function. Portal
 * begin stores a teleporter in game.teleporters, which portal end may drop again. Hoop begin arms
 * an object through inPortal; hoop end runs checkHoopTrigger and then disarms it. The order of
 * begin and end therefore matters for both.
 */
#include "gamelua/LevelEffects.h"

#include "ContactFields.h"
#include "game/LuaResources.h"
#include "gamelua/Contacts.h"
#include "gamelua/GameLua.h"
#include "lang/Log.h"
#include "level/PortalObjectTeleporter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace gamelua {

using contact::Fields;
using contact::objectsOf;

namespace {

constexpr float PI = 3.1415927f;

struct Box {
    float minX, minY, maxX, maxY;
    // A point on an edge counts as outside.
    bool containsStrictly(float x, float y) const { return x > minX && x < maxX && y > minY && y < maxY; }
};

// The bounding box of the hoop's rim line (its width along its direction) moved across the hoop by
// near and far times its height.
Box hoopBox(const GameObject& hoop, float near, float far) {
    // The rim runs hoop.width to both sides of the centre. With angle 0, centre (10, 5), width 2,
    // height 1, near 0 and far 1, the box is x 8 to 12 and y 5 to 6. For a slanted hoop the box is
    // larger than the swept strip, because it stays axis-aligned.
    const float c = std::cos(hoop.angle), s = std::sin(hoop.angle);
    const b2Vec2 centre(hoop.x, hoop.y), along(hoop.width * c, hoop.width * s), across(-s, c);
    // Starts inside out, so the first corner replaces all four bounds.
    Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (float k : {near, far}) {
        for (float side : {1.f, -1.f}) {
            const b2Vec2 p = centre + side * along + (k * hoop.height) * across;
            box.minX = std::min(box.minX, p.x), box.maxX = std::max(box.maxX, p.x);
            box.minY = std::min(box.minY, p.y), box.maxY = std::max(box.maxY, p.y);
        }
    }
    return box;
}

b2Vec2 positionOf(const GameObject& object) {
    return object.body ? object.body->GetPosition() : b2Vec2(object.x, object.y);
}

} // namespace

// Filled by portalContact and meaningful only when that returns true; a refused contact can leave
// it half filled. The pointers own nothing.
struct LevelEffects::PortalContact {
    GameObject* entry = nullptr;
    GameObject* traveller = nullptr;
    GameObject* exit = nullptr;
    Fields portal;
};

LevelEffects::LevelEffects(GameLua& game) : game(game) {}

void LevelEffects::publish(lua::LuaObject&) {}

// Succeeds only when exactly one of the two objects has a portal table, and that table names an
// existing target and holds an effect table. Contacts during loading, or with an object or its
// fields missing, are dropped silently; a badly set up portal is logged as well.
bool LevelEffects::portalContact(b2Contact* contact, PortalContact& portal) {
    if (game.levelLoading) return false;
    // Named, not bound: the lambda below captures them.
    const auto objects = objectsOf(contact);
    GameObject* const a = objects.first;
    GameObject* const b = objects.second;
    if (!a || !b) return false;
    const Fields fieldsA(game.worldTable, a->name), fieldsB(game.worldTable, b->name);
    if (!fieldsA.exists() || !fieldsB.exists()) return false;
    const bool portalA = fieldsA.type("portal") == LUA_TTABLE, portalB = fieldsB.type("portal") == LUA_TTABLE;
    const auto malformed = [&](const char* why) {
        KESTRA_LOG("", lang::log::WARNING, "Portal contact of %s and %s ignored: %s", a->name.c_str(),
                   b->name.c_str(), why);
        return false;
    };
    if (portalA == portalB) return malformed(portalA ? "both are portals" : "neither is a portal");
    portal.entry = portalA ? a : b;
    portal.traveller = portalA ? b : a;
    portal.portal = (portalA ? fieldsA : fieldsB).sub("portal");
    portal.exit = game.getObject(portal.portal.string("target"));
    if (!portal.exit) return malformed("the portal's target names no object");
    if (portal.portal.type("effect") != LUA_TTABLE) return malformed("the portal has no effect table");
    return true;
}

void LevelEffects::beginPortalContact(b2Contact* contact) {
    PortalContact portal;
    if (!portalContact(contact, portal)) return;
    const GameObject& entry = *portal.entry;
    const GameObject& exit = *portal.exit;
    GameObject& traveller = *portal.traveller;

    const float f = entry.angle + PI, h = exit.angle + PI;
    const float cosF = std::cos(f), sinF = std::sin(f), cosH = std::cos(h), sinH = std::sin(h);
    // Clamped: rounding can leave the cosine of equal directions just above 1.
    const float between = std::acos(std::clamp(cosH * cosF + sinH * sinF, -1.f, 1.f));
    // The body's position is preferred, with the stored x and y used for objects that have no
    // body.
    const b2Vec2 entryPosition = positionOf(entry), exitPosition = positionOf(exit);
    const b2Vec2 d = positionOf(traveller) - entryPosition;

    b2Vec2 target = exitPosition;
    // The offset from the entry keeps its length only when both portals have scale 1; otherwise it
    // is scaled by the ratio of the two.
    if (exit.scaleX == entry.scaleX && exit.scaleY == entry.scaleY && entry.scaleX == 1 &&
        entry.scaleY == 1) {
        const float dist = d.Length();
        if (dist > 0) {
            // theta is the signed angle from the offset to the entry direction f, so h - theta
            // turns the offset by h - f. When the directions differ by more than a quarter turn,
            // the sign flip mirrors it instead. With entry angle 0, exit angle PI and d = (-3,
            // -4), the target offset is (3, -4); without the flip it would be (3, 4).
            float theta = std::atan2(d.x * sinF - d.y * cosF, d.x * cosF + d.y * sinF);
            if (between > PI / 2) theta = -theta;
            target += dist * b2Vec2(std::cos(h - theta), std::sin(h - theta));
        }
    } else {
        const float delta = exit.angle - entry.angle;
        const float dx = d.x * (exit.scaleY / entry.scaleY), dy = d.y * (exit.scaleX / entry.scaleX);
        target +=
            b2Vec2(std::cos(delta) * dx - std::sin(delta) * dy, std::sin(delta) * dx + std::cos(delta) * dy);
    }

    const float delay = float(portal.portal.number("delay").value_or(0));
    const float minSpeedOut = float(portal.portal.number("minSpeedOut").value_or(0));
    const float physicsToWorld = game.get<float>("physicsToWorld");
    const b2Vec2 effectPoint = entryPosition + (0.3f * entry.width) * b2Vec2(cosF, sinF);
    // Keyed by the traveller's name, so an object has one teleporter at most and a new portal
    // contact replaces the earlier one.
    game.teleporters[traveller.name] = std::make_unique<PortalObjectTeleporter>(
        &traveller, entry.name, exit.name, game.resources ? &game.resources->getResources() : nullptr,
        game.particles.get(), portal.portal.sub("effect").get(), &game, target.x, target.y, traveller.angle,
        minSpeedOut, effectPoint.x, effectPoint.y, entryPosition.x, entryPosition.y, f, exitPosition.x,
        exitPosition.y, h, delay, physicsToWorld);
    if (traveller.colliderType == 4) game.callFunction("projectileTravellingThroughPortal", traveller.name);
}

void LevelEffects::endPortalContact(b2Contact* contact) {
    PortalContact portal;
    if (!portalContact(contact, portal)) return;
    const std::string traveller = portal.traveller->name;
    // Has to match the form of the teleporter's own name. Comparing all three parts keeps the end
    // of one portal's contact from aborting a trip through another pair.
    const std::string name = traveller + "_" + portal.entry->name + "_" + portal.exit->name;
    // Keys are gathered first because erasing inside the range-for would invalidate its iterator.
    std::vector<std::string> aborted;
    for (const auto& [key, teleporter] : game.teleporters)
        if (teleporter->getName() == name && teleporter->isAbortable()) aborted.push_back(key);
    for (const std::string& key : aborted) {
        game.teleporters.erase(key);
        game.callFunction("objectTeleportationAborted", traveller);
    }
}

void LevelEffects::beginHoopContact(b2Contact* contact) {
    if (game.levelLoading) return;
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    // Collider type 1 on either side means collision damage and no arming; endHoopContact skips
    // the same pairs.
    if (a->colliderType == 1 || b->colliderType == 1) {
        game.contacts->applyCollisionDamage(contact);
        return;
    }
    if (a->colliderType == 10 && b->colliderType == 10) return;
    // If a is not of type 10, b is taken as the hoop unchecked, so callers must pass contacts that
    // involve one.
    GameObject& hoop = a->colliderType == 10 ? *a : *b;
    GameObject& other = a->colliderType == 10 ? *b : *a;
    // Arms only on the negative side of the rim. At angle 0 with y 5 and height 7, the object's y
    // must lie between -2 and 3; checkHoopTrigger later wants it between 5 and 12, so the object
    // has to cross the rim.
    if (hoopBox(hoop, -0.2857143f, -1).containsStrictly(other.x, other.y)) {
        other.inPortal = true;
        other.portalObject = &hoop;
    } else {
        other.inPortal = false;
    }
}

void LevelEffects::endHoopContact(b2Contact* contact) {
    if (game.levelLoading) return;
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    if (a->colliderType == 1 || b->colliderType == 1) return;
    if (a->colliderType == 10 && b->colliderType == 10) return;
    GameObject& hoop = a->colliderType == 10 ? *a : *b;
    GameObject& other = a->colliderType == 10 ? *b : *a;
    // Must come before the flag is cleared, since checkHoopTrigger returns at once for an unarmed
    // object.
    checkHoopTrigger(other, &hoop);
    other.inPortal = false;
}

void LevelEffects::checkHoopTrigger(GameObject& object, GameObject* hoop) {
    if (!object.inPortal) return;
    // The armed object keeps a plain pointer; the hoop may have been removed since.
    const bool live = hoop && std::any_of(game.objects.begin(), game.objects.end(),
                                          [hoop](const auto& entry) { return entry.second.get() == hoop; });
    if (!live) {
        object.inPortal = false;
        object.portalObject = nullptr;
        return;
    }
    // An object not yet across stays armed, so a later check can still succeed.
    if (!hoopBox(*hoop, 0, 1).containsStrictly(object.x, object.y)) return;
    // Cleared before the script runs, so one arming triggers the hoop once.
    object.inPortal = false;
    game.callFunction("hoopTrigger", hoop->name, object.name);
}

void LevelEffects::forceFieldContact(b2Contact* contact, bool begin) {
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    const Fields fieldsA(game.worldTable, a->name), fieldsB(game.worldTable, b->name);
    if (!fieldsA.exists() || !fieldsB.exists()) return;
    // Tests whether a number is there, not its size: a force of 0 still marks a field.
    const auto isField = [](const Fields& fields) {
        return fields.number("forceX") || fields.number("forceY") || fields.number("force");
    };
    // The script gets the field first and the other object second, whatever their order in the
    // contact. If both are fields, a takes that role.
    if (isField(fieldsA))
        game.callFunction("forceCollision", a->name, b->name, begin);
    else if (isField(fieldsB))
        game.callFunction("forceCollision", b->name, a->name, begin);
}

void LevelEffects::beginForceFieldContact(b2Contact* contact) {
    forceFieldContact(contact, true);
}

void LevelEffects::endForceFieldContact(b2Contact* contact) {
    forceFieldContact(contact, false);
}

void LevelEffects::waterContact(b2Contact* contact, bool begin) {
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    const Fields fieldsA(game.worldTable, a->name), fieldsB(game.worldTable, b->name);
    if (!fieldsA.exists() || !fieldsB.exists()) return;
    // When both are water bodies, a counts as the water and b as the object in it.
    GameObject* water = fieldsA.flag("isWaterBody") ? a : fieldsB.flag("isWaterBody") ? b : nullptr;
    if (!water) return;
    GameObject* other = water == a ? b : a;
    if (begin)
        other->addWaterBody(water);
    else
        other->removeWaterBody(water);
}

void LevelEffects::beginWaterContact(b2Contact* contact) {
    waterContact(contact, true);
}

void LevelEffects::endWaterContact(b2Contact* contact) {
    waterContact(contact, false);
}

void LevelEffects::beginBubbleContact(b2Contact* contact) {
    const auto [a, b] = objectsOf(contact);
    if (!a || !b) return;
    GameObject& projectile = a->colliderType == 17 ? *b : *a;
    const GameObject& bubble = a->colliderType == 17 ? *a : *b;
    if (!projectile.physical) return;
    const Fields projectileFields(projectile.luaTable), bubbleFields(bubble.luaTable);
    // A projectile that is not yet in a bubble uses this one up, even if it has not been shot. One
    // already in a bubble leaves the new one intact, but if shot it is still stopped and its timer
    // set back to 5.
    if (!projectileFields.flag("inBubble")) {
        bubbleFields.set("strength", 0);
        bubbleFields.set("killSilently", true);
        if (bubbleFields.exists() && !game.deadBlocks.isEmpty())
            game.deadBlocks.set(bubble.name, bubbleFields.get());
    }
    if (!projectileFields.flag("shot")) return;
    if (projectile.body && projectile.body->GetType() != b2_staticBody)
        projectile.body->SetLinearVelocity(b2Vec2(0, 0));
    // These fields are set before trappedInBubble is called, so the script sees them in the table
    // it receives.
    projectileFields.set("inBubble", true);
    projectileFields.set("bubbleAntiGravityTimer", 5);
    projectileFields.set("bubbleSprite", "BUBBLE_PARTICLE_6");
    projectileFields.set("bubbleSpriteScale", 0.5);
    game.callFunction("trappedInBubble", projectileFields.get());
    game.callFunction("projectileCollision", projectile.name, bubble.name, 1, 0);
}

} // namespace gamelua
