#pragma once

#include "lua/LuaObject.h"

#include <cstdint>
#include <string>

namespace gr {
struct DrawState;
}

namespace gamelua {

class GameLua;

// Writes the angle (radians) with its rotation (cos, sin, -sin, cos) into the draw state.
void setDrawAngle(gr::DrawState& state, float angle);

// Camera, world scale and the 2D draw state.
class Camera {
public:
    explicit Camera(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    void setCameraViewport(float x, float y, float width, float height);
    int getCameraTopLeft(lua::LuaState* state);
    void setWorldScale(float scale);
    void drawRect(float r, float g, float b, float a, float left, float top, float right, float bottom,
                  bool keepState);
    void drawTexturedRect(std::string spriteName, float left, float top, float right, float bottom, bool);
    int setRenderState(lua::LuaState* state);
    void setAlpha(float alpha);
    void setAngleDEG(float degrees);
    void setAngleRAD(float radians);
    bool hasCloudDirForPack(std::string pack);
    int getSystemTimeStamp(lua::LuaState* state);
    void toggleZoomSteps(float min, float max, int16_t steps);

private:
    GameLua& game;
};

} // namespace gamelua
