#pragma once

#include "lua/LuaObject.h"

#include <box2d/box2d.h>

#include <array>
#include <cstdint>
#include <exception>
#include <set>
#include <string>

class GameObject;

namespace gamelua {

class GameLua;

// What a contact of two collider types runs when it begins, ends or is about to be solved.
enum class ContactHandler : uint8_t {
    NONE,
    COLLISION_DAMAGE,
    BEGIN_PORTAL,
    END_PORTAL,
    BEGIN_HOOP,
    END_HOOP,
    BEGIN_FORCE_FIELD,
    END_FORCE_FIELD,
    BEGIN_WATER,
    END_WATER,
    BEGIN_BUBBLE,
};

struct ContactHandlerCell {
    bool collides = true;
    ContactHandler onBegin = ContactHandler::NONE;
    ContactHandler onEnd = ContactHandler::NONE;
    ContactHandler onPreSolve = ContactHandler::NONE;
};

// Contact filtering and routing by collider type, collision damage and plunger gluing.
//
// Handlers run inside b2World::Step (or inside world calls that destroy bodies), where an exception must
// not pass through Box2D: a script error is kept, the remaining handlers of that step are skipped, and
// the error is raised once the world call is over (stepWorld, rethrowScriptError).
class Contacts {
public:
    static constexpr int COLLIDER_TYPES = 18;
    using Matrix = std::array<std::array<ContactHandlerCell, COLLIDER_TYPES>, COLLIDER_TYPES>;

    explicit Contacts(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    void beginContact(b2Contact* contact);
    void endContact(b2Contact* contact);
    void preSolve(b2Contact* contact, const b2Manifold* oldManifold);
    bool shouldCollide(b2Fixture* a, b2Fixture* b);

    // One world step with the game's iteration counts; a script error raised by a handler meanwhile is
    // thrown here, after the step.
    void stepWorld(float timeStep);
    // Throws the script error kept from handlers run since the last call, if any. World calls outside
    // stepWorld that can end contacts (destroying or disabling bodies) call it afterwards.
    void rethrowScriptError();

    // Strength, destruction, slowing and gluing of the contact's two objects; reports to the scripts.
    void applyCollisionDamage(b2Contact* contact);

    const Matrix& getContactHandlers() const { return contactHandlers; }

private:
    void initContactHandlers();
    // The cell of the two objects' types, null for types outside the matrix.
    const ContactHandlerCell* cellOf(const GameObject& a, const GameObject& b) const;
    void run(ContactHandler handler, b2Contact* contact);

    void projectileCollision(b2Contact* contact, GameObject& projectile, GameObject& other,
                             bool projectileIsA, const b2WorldManifold& manifold);
    void blockCollision(GameObject& a, GameObject& b, const b2WorldManifold& manifold);
    void glueToPlunger(b2Contact* contact, GameObject& a, GameObject& b);
    // (damageMultiplier, velocityMultiplier) of a projectile's damage factors against a material.
    std::pair<float, float> damageFactors(const std::string& factorsName, const std::string& material);

    GameLua& game;
    Matrix contactHandlers;
    // Whether any cell has a pre-solve handler: Box2D asks for every touching contact in every step.
    bool anyPreSolve = false;
    std::exception_ptr scriptError;
    // Damage factor names already reported as missing.
    std::set<std::string> missingFactors;
};

} // namespace gamelua
