#include "gamelua/Camera.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Camera::Camera(GameLua&) {}

void Camera::publish(lua::LuaObject&) {}

} // namespace gamelua
