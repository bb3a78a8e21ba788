#pragma once

#include "lua/LuaObject.h"

#include <functional>
#include <string>

namespace gamelua {

class GameLua;

// World drawing over the z layers and the functions that change how an object looks.
class WorldDrawing {
public:
    explicit WorldDrawing(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The trajectory pass of the world drawing (the effects area draws the trajectories), run once per
    // drawing under the camera translation and scale; without one the pass draws nothing.
    void setTrajectoryPass(std::function<void()> pass) { trajectoryPass = std::move(pass); }

    void drawGameNative();
    void changeObjectZLayer(std::string name, float oldZ, float newZ);
    void setSprite(std::string name, std::string spriteName);
    void setTexture(std::string name, std::string sheetName, std::string mode, lua::LuaTable settings);
    void setScale(std::string name, float x, float y);
    int getScale(lua::LuaState* state);
    void setObjectParameter(std::string name, float parameter, float value);
    void addFlashAnimation(std::string name, std::string tag);
    void setRollingSound(std::string name, std::string soundName);
    void setSleeping(std::string name, bool sleeping);
    void setWorldGravity(float x, float y);
    void setLevelLimits(float left, float unused, float right, float vertical);

private:
    void drawLayer(int z, bool trajectories);
    void drawEmitters(int z);

    GameLua& game;
    std::function<void()> trajectoryPass;
};

} // namespace gamelua
