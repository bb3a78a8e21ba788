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

// The application's zoom as the camera functions change it; the game application provides it.
class ZoomControl {
public:
    virtual ~ZoomControl() = default;
    virtual float getZoom() const = 0;
    // Sets the zoom and the zoom reference alike, so the frame reports no zoom change.
    virtual void setZoom(float zoom) = 0;
    // Animates from the current zoom to the target over the default duration.
    virtual void animateZoom(float target) = 0;
};

// The next of `steps` evenly spaced zoom values from min to max after `zoom`; after the largest the
// smallest again. Fewer than 2 steps throw lang::Exception (there is no spacing to step by).
float nextZoomStep(float zoom, float min, float max, int steps);

// Camera, world scale and the 2D draw state.
class Camera {
public:
    explicit Camera(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // Without one the world scale leaves the zoom alone and zoom steps raise a script error.
    void setZoomControl(ZoomControl* control) { zoomControl = control; }
    ZoomControl* getZoomControl() const { return zoomControl; }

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
    ZoomControl* zoomControl = nullptr;
};

} // namespace gamelua
