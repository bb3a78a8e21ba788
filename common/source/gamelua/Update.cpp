#include "gamelua/GameLua.h"

namespace gamelua {

void GameLua::update(float) {}

void GameLua::notifyActivation(bool isActive) {
    active = isActive;
}

} // namespace gamelua
