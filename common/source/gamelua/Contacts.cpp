#include "gamelua/Contacts.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Contacts::Contacts(GameLua&) {}

void Contacts::publish(lua::LuaObject&) {}

void Contacts::beginContact(b2Contact*) {}
void Contacts::endContact(b2Contact*) {}
void Contacts::preSolve(b2Contact*, const b2Manifold*) {}
bool Contacts::shouldCollide(b2Fixture* a, b2Fixture* b) {
    return b2ContactFilter().ShouldCollide(a, b);
}

} // namespace gamelua
