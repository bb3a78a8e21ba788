#pragma once

#include "lang/Ptr.h"
#include "lua/LuaObject.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

class Spotlight;
class Vignette;

namespace gamelua {

class GameLua;

// Aiming aids (the predicted flight path, the rubber band, the trails of the last two shots), the
// spotlight and the vignette, the particle drawing and editor file, and the flash animations' API.
class Effects {
public:
    using Points = std::vector<std::pair<float, float>>;

    // The trails: set 0 is lists 0 to 2, set 1 lists 3 to 5; cur is the first list of the current set.
    struct Trajectories {
        std::array<Points, 6> points;
        std::array<Points, 6> puffs;
        int cur = 0;
        // The second set's sprite names; the first set's are GameLua::trailSpriteNames.
        std::vector<std::string> secondNames;
    };

    explicit Effects(GameLua& game);
    ~Effects();

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The trails of both sets, under the world drawing's camera state.
    void drawTrajectories();
    // The frame moves the spots.
    void updateSpotlight(float dt);
    const Trajectories& getTrajectories() const { return trajectories; }
    Spotlight* getSpotlight() const { return spotlight.ptr(); }
    Vignette* getVignette() const { return vignette.ptr(); }

    void drawAimGlassNative(float vx, float vy, float force);
    void drawRubberband(float x1, float y1, float x2, float y2, float width, std::string spriteName);
    void startNewTrajectory();
    // Empties the twelve lists of both sets (a level load); the current set stays.
    void clearTrajectories();
    void addToTrajectory(float kind, float x, float y);
    void addPuffToTrajectory(float kind, float x, float y);

    void enableSpotlight(float x, float y);
    void setSpotlightPosition(int n, float x, float y);
    void disableSpotlight();
    void setSpotlightLimits(float xLower, float yUpper, float xUpper, float yLower);
    void setSpotlightDim(float amount);
    void enableVetchmoorVignette(bool enabled);
    void drawVetchmoorVignette();

    bool drawScreenParticles();
    void drawScreenParticlesWithId(std::string id, bool additive, float scale);
    void drawWorldParticlesWithId(std::string id, bool additive, float unused);
    void saveParticleFile(std::string name);
    void setParticleEditorActive(bool active);

    void flashAnimationPreLoad(std::string name, std::string file, std::string unused);
    void flashAnimationLoad(std::string tag, std::string name);
    void flashAnimationClose(std::string tag);
    void flashAnimationCloseAll();
    float flashAnimationStart(std::string tag, std::string action, std::string mode);
    void flashAnimationStop(std::string tag, std::string action);
    void flashAnimationStopAll();
    void flashAnimationSeek(std::string tag, float time);
    void flashAnimationReplaceImage(std::string tag, std::string imageName, std::string spriteName);
    void flashAnimationPauseToLast(std::string tag);
    void flashAnimationSetAnimationParameters(std::string tag, float x, float y, float angle, float scaleX,
                                              float scaleY);
    void flashAnimationSetTranslation(std::string tag, float x, float y);
    void flashAnimationSetRotation(std::string tag, float angle);
    void flashAnimationSetScale(std::string tag, float x, float y);
    void flashAnimationSetShader(std::string tag, std::string shader);
    void flashAnimationSetSpeed(std::string tag, float speed);
    void updateFlashAnimation(float dt);
    void drawFlashAnimation(std::string tag);

private:
    Points& trajectoryList(std::array<Points, 6>& lists, float kind);
    float menuParticleScale();

    GameLua& game;
    Trajectories trajectories;
    lang::Ptr<Spotlight> spotlight;
    lang::Ptr<Vignette> vignette;
};

} // namespace gamelua
