/*
 * Gives scripts the game's visual effects: aiming dots, the rubber band, flight trails, spotlight,
 * vignette, particles and flash animations. publish binds the script-facing methods to a table.
 * Trails are collected first and drawn later: scripts add points to lists, and the world drawing
 * calls drawTrajectories through a pass that the constructor registers and the destructor removes.
 * The spotlight and the vignette exist just between their enabling and disabling calls, and their
 * other methods do nothing outside that time. The flash animation methods hand their arguments on
 * to game.flashAnimations, which is looked up by tag.
 */
#include "gamelua/Effects.h"

#include "game/Anchor.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "gamelua/Platform.h"
#include "gamelua/ScriptFiles.h"
#include "gamelua/WorldDrawing.h"
#include "gr/Context.h"
#include "io/AppDataOutputStream.h"
#include "io/Roots.h"
#include "lang/Format.h"
#include "lua/LuaException.h"
#include "math/Transform.h"
#include "particles/Manager.h"
#include "render/ColorModeDrawing.h"
#include "render/Spotlight.h"
#include "render/Vignette.h"

#include <cmath>
#include <filesystem>

namespace gamelua {

namespace {

// The first three names alternate along the points of a trail and the fourth draws its puffs, so
// the order matters to drawTrajectories.
const std::vector<std::string> TRAIL_NAMES = {"TRAIL_WHITE_1", "TRAIL_WHITE_2", "TRAIL_WHITE_3",
                                              "PROJECTILE_SPECIAL"};

// Places a sprite by its own pivot on both axes, so that dots and trail points are centred on
// whatever pivot the sprite defines.
game::Anchor pivotAnchor() {
    game::Anchor anchor;
    anchor.vertical = game::Anchor::VPIVOT;
    anchor.horizontal = game::Anchor::HPIVOT;
    return anchor;
}

} // namespace

Effects::Effects(GameLua& game) : game(game) {
    // The pass captures this object, so it must not outlive it; the destructor takes it out again.
    // The world drawing has to exist before the effects are built.
    game.worldDrawing->setTrajectoryPass([this] { drawTrajectories(); });
}

Effects::~Effects() {
    // The check allows for a world drawing that is already gone at shutdown. The empty function
    // releases the captured pointer.
    if (game.worldDrawing) game.worldDrawing->setTrajectoryPass({});
}

void Effects::publish(lua::LuaObject& table) {
    setMethod(table, "drawAimGlassNative", this, &Effects::drawAimGlassNative);
    setMethod(table, "drawRubberband", this, &Effects::drawRubberband);
    setMethod(table, "startNewTrajectory", this, &Effects::startNewTrajectory);
    setMethod(table, "addToTrajectory", this, &Effects::addToTrajectory);
    setMethod(table, "addPuffToTrajectory", this, &Effects::addPuffToTrajectory);
    setMethod(table, "enableSpotlight", this, &Effects::enableSpotlight);
    setMethod(table, "setSpotlightPosition", this, &Effects::setSpotlightPosition);
    setMethod(table, "disableSpotlight", this, &Effects::disableSpotlight);
    setMethod(table, "setSpotlightLimits", this, &Effects::setSpotlightLimits);
    setMethod(table, "setSpotlightDim", this, &Effects::setSpotlightDim);
    setMethod(table, "enableVetchmoorVignette", this, &Effects::enableVetchmoorVignette);
    setMethod(table, "drawVetchmoorVignette", this, &Effects::drawVetchmoorVignette);
    setMethod(table, "drawScreenParticles", this, &Effects::drawScreenParticles);
    setMethod(table, "drawScreenParticlesWithId", this, &Effects::drawScreenParticlesWithId);
    setMethod(table, "drawWorldParticlesWithId", this, &Effects::drawWorldParticlesWithId);
    setMethod(table, "saveParticleFile", this, &Effects::saveParticleFile);
    setMethod(table, "setParticleEditorActive", this, &Effects::setParticleEditorActive);
    setMethod(table, "flashAnimationPreLoad", this, &Effects::flashAnimationPreLoad);
    setMethod(table, "flashAnimationLoad", this, &Effects::flashAnimationLoad);
    setMethod(table, "flashAnimationClose", this, &Effects::flashAnimationClose);
    setMethod(table, "flashAnimationCloseAll", this, &Effects::flashAnimationCloseAll);
    setMethod(table, "flashAnimationStart", this, &Effects::flashAnimationStart);
    setMethod(table, "flashAnimationStop", this, &Effects::flashAnimationStop);
    setMethod(table, "flashAnimationStopAll", this, &Effects::flashAnimationStopAll);
    setMethod(table, "flashAnimationSeek", this, &Effects::flashAnimationSeek);
    setMethod(table, "flashAnimationReplaceImage", this, &Effects::flashAnimationReplaceImage);
    setMethod(table, "flashAnimationPauseToLast", this, &Effects::flashAnimationPauseToLast);
    setMethod(table, "flashAnimationSetAnimationParameters", this,
              &Effects::flashAnimationSetAnimationParameters);
    setMethod(table, "flashAnimationSetTranslation", this, &Effects::flashAnimationSetTranslation);
    setMethod(table, "flashAnimationSetRotation", this, &Effects::flashAnimationSetRotation);
    setMethod(table, "flashAnimationSetScale", this, &Effects::flashAnimationSetScale);
    setMethod(table, "flashAnimationSetShader", this, &Effects::flashAnimationSetShader);
    setMethod(table, "flashAnimationSetSpeed", this, &Effects::flashAnimationSetSpeed);
    setMethod(table, "updateFlashAnimation", this, &Effects::updateFlashAnimation);
    setMethod(table, "drawFlashAnimation", this, &Effects::drawFlashAnimation);
}

// The dots of the predicted path, 0.2 s of flight apart, positioned by Box2D's step rule at 30 steps
// a second and shrinking along the path; the phase slides them.
void Effects::drawAimGlassNative(float vx, float vy, float force) {
    const float g = game.world->GetGravity().y;
    const lua::LuaTable band = game.getTable("rubberBandPos");
    const float x0 = band.get<float>("x"), y0 = band.get<float>("y");
    // The longest move allowed in one step, times the steps in a second, gives the top speed: a
    // limit of 2 units a step is about 60 units a second.
    const float vmax = game.platform->getMaxTranslation() * 29.999998f;
    const float speed = std::sqrt(vx * vx + vy * vy);
    // Both components shrink by the same ratio, so the direction is kept. With a top speed of 60,
    // a launch of (60, 80) has speed 100 and becomes (36, 48).
    if (speed > vmax) {
        vx = vx / speed * vmax;
        vy = vy / speed * vmax;
    }
    const float phase = game.get<float>("g_aim_glass_animation");
    const float toWorld = game.get<float>("physicsToWorld");

    gr::DrawState& state = game.context->getDrawState();
    const float tx = state.translation[0], ty = state.translation[1];
    const float sx = state.scale[0], sy = state.scale[1];
    // Gravity per step squared: 900 is 30 steps a second, squared. The vertical path below is
    // counted in steps, not seconds.
    float a = g / 900;
    if (std::fabs(force) > 0.01f) {
        // A projectile without a body is massless: the path without force.
        const GameObject* projectile = game.getObject(game.get<std::string>("currentProjectileName"));
        // The force acts on the vertical axis alone and is divided by the mass to become an
        // acceleration: a force of 10 on a mass of 2 adds 5 to gravity.
        if (projectile && projectile->body && projectile->body->GetMass() > 0)
            a = (g + force / projectile->body->GetMass()) / 900;
    }
    game::Resources& resources = game.resources->getResources();
    // Leaves before the draw state is changed, so there is nothing to restore on this path.
    if (!resources.getSprite("PARTICLE_LAUNCHDOT")) return;
    // Here u is the flight time in seconds. A phase of 0.25 starts the dots at 0.05, then 0.25,
    // 0.45 and so on; each whole phase moves them by one gap and looks the same again. The bound
    // of 7.5 also keeps q above zero, and q is a divisor below.
    for (double u = std::fmod(double(phase) * 0.2, 0.2); u < 7.5; u += 0.2) {
        const float q = 1 - 0.13333334f * float(u);
        // The scale is multiplied by q while the translation and the dot's position are divided by
        // it. The products stay the same, so the dot keeps its place and just its size shrinks: at
        // u = 3, q is 0.6.
        state.translation[0] = tx / q, state.translation[1] = ty / q;
        state.scale[0] = sx * q, state.scale[1] = sy * q;
        // The dot at time zero would sit on the launch point itself, so it is left out.
        if (u == 0) continue;
        // The flight time in steps, with a fraction: k is the number of whole steps and n - k the
        // part of the next one.
        const float n = float(u) * 29.999998f;
        const float k = std::floor(n);
        // Height after j whole steps. Gravity joins the velocity before each move, so its share
        // grows as 1 + 2 + ... + j, which is (j * j + j) / 2: three steps add 6a.
        auto y = [&](float j) { return y0 + j * vy * 0.033333335f + a * (j * j + j) / 2; };
        // Within a step the body moves in a straight line, so the height is blended between the
        // two steps around n: at n = 4.5 it lies halfway between y(4) and y(5). The horizontal
        // speed is constant, so x needs no blending.
        const float yn = y(k) + (n - k) * (y(k + 1) - y(k));
        const float xn = x0 + n * vx * 0.033333335f;
        resources.drawSprite("PARTICLE_LAUNCHDOT", pivotAnchor(), xn * toWorld / q, yn * toWorld / q);
    }
    // The draw state is shared with the rest of the frame, so the changes made for the dots are
    // undone here.
    state.translation[0] = tx, state.translation[1] = ty;
    state.scale[0] = sx, state.scale[1] = sy;
}

void Effects::drawRubberband(float x1, float y1, float x2, float y2, float width, std::string spriteName) {
    game::SpriteSheet* sheet = game.resources->getResources().getSpriteSheetOfSprite(spriteName);
    game::Sprite* sprite = sheet ? sheet->getSprite(spriteName) : nullptr;
    const float dx = x2 - x1, dy = y2 - y1;
    // Equal end points give no direction and would divide by zero below.
    if (!sprite || dx * dx + dy * dy == 0) return;
    // Half the width divided by the length, so that (h * dy, -h * dx) is a sideways offset of half
    // the width. From (0, 0) to (10, 0) with width 4, h is 0.2 and the corners lie at y = -2 and y
    // = 2.
    const float h = width * 0.5f / std::sqrt(dx * dx + dy * dy);
    // The corners run from start to end along one side, then from start to end along the other,
    // not around the outline.
    const math::float2 corners[4] = {{x1 + h * dy, y1 - h * dx},
                                     {x2 + h * dy, y2 - h * dx},
                                     {x1 - h * dy, y1 + h * dx},
                                     {x2 - h * dy, y2 + h * dx}};
    sprite->draw(game.context, math::Transform::flat(1, 0, 0, 1, 0, 0), corners, nullptr, nullptr);
}

// Switches between two sets of three lists, at 0 and at 3. Just the set switched to is emptied, so
// the previous trail stays on screen beside the new one until the next switch.
void Effects::startNewTrajectory() {
    trajectories.cur = trajectories.cur == 0 ? 3 : 0;
    for (int i = trajectories.cur; i < trajectories.cur + 3; ++i) {
        trajectories.points[i].clear();
        trajectories.puffs[i].clear();
    }
    (trajectories.cur == 0 ? game.trailSpriteNames : trajectories.secondNames) = TRAIL_NAMES;
}

// Empties both sets but keeps the current one selected, so later points go on into the same lists.
void Effects::clearTrajectories() {
    for (Points& list : trajectories.points)
        list.clear();
    for (Points& list : trajectories.puffs)
        list.clear();
}

// Kinds 1 to 3 pick a list of the current set; others are refused (they reached past the lists).
Effects::Points& Effects::trajectoryList(std::array<Points, 6>& lists, float kind) {
    // The fraction is cut off, so 2.9 counts as kind 2. With the second set current, cur is 3 and
    // kind 2 picks list 4.
    const int k = int(kind);
    if (k < 1 || k > 3) throw lua::LuaException(lang::Format("Trajectory kind {0} is not 1, 2 or 3", k));
    return lists[trajectories.cur + k - 1];
}

void Effects::addToTrajectory(float kind, float x, float y) {
    trajectoryList(trajectories.points, kind).push_back({x, y});
}

void Effects::addPuffToTrajectory(float kind, float x, float y) {
    trajectoryList(trajectories.puffs, kind).push_back({x, y});
}

void Effects::drawTrajectories() {
    game::Resources& resources = game.resources->getResources();
    for (int i = 0; i < 6; ++i) {
        const std::vector<std::string>& names = i < 3 ? game.trailSpriteNames : trajectories.secondNames;
        // Puffs read names[3], so a set with fewer than four names is skipped whole.
        if (names.size() < 4) continue;
        const Points& points = trajectories.points[i];
        // The first three names repeat along the trail: points 0, 1, 2 and 3 use names 0, 1, 2 and
        // 0.
        for (size_t j = 0; j < points.size(); ++j)
            resources.drawSprite(names[j % 3], pivotAnchor(), points[j].first, points[j].second);
        for (const auto& [x, y] : trajectories.puffs[i])
            resources.drawSprite(names[3], pivotAnchor(), x, y);
    }
}

void Effects::enableSpotlight(float x, float y) {
    // The first call creates the spotlight and places spot 0; later calls add a spot and place it
    // at the last index.
    if (!spotlight) {
        spotlight = new Spotlight(game.context);
        spotlight->setSpotPosition(0, x, y);
        return;
    }
    spotlight->addSpot();
    spotlight->setSpotPosition(spotlight->getSpotCount() - 1, x, y);
}

void Effects::setSpotlightPosition(int n, float x, float y) {
    if (spotlight) spotlight->setSpotPosition(n, x, y);
}

// Removes all the spots together; the next enableSpotlight begins again with spot 0.
void Effects::disableSpotlight() {
    spotlight = nullptr;
}

void Effects::setSpotlightLimits(float xLower, float yUpper, float xUpper, float yLower) {
    if (spotlight) spotlight->setLimits(xLower, yUpper, xUpper, yLower);
}

void Effects::setSpotlightDim(float amount) {
    if (spotlight) spotlight->setDim(amount);
}

// Not bound in publish, so the time step has to come from native code rather than from a script.
void Effects::updateSpotlight(float dt) {
    if (spotlight) spotlight->update(dt);
}

void Effects::enableVetchmoorVignette(bool enabled) {
    if (enabled) {
        // Enabling twice keeps the same vignette. Disabling drops it, and drawing then does
        // nothing.
        if (!vignette) vignette = new Vignette(game.context);
        vignette->setEnabled(true);
        return;
    }
    if (vignette) vignette->setEnabled(false);
    vignette = nullptr;
}

void Effects::drawVetchmoorVignette() {
    if (vignette) vignette->draw();
}

// Read from the script's global on each call, so a change takes effect at the next draw.
float Effects::menuParticleScale() {
    return game.get<float>("g_menu_particle_scale");
}

bool Effects::drawScreenParticles() {
    const float translation[2] = {0, 0};
    const float s = menuParticleScale();
    const float scale[2] = {s, s};
    game.particles->draw(game.context, particle::SCREEN, translation, scale, 0);
    return true;
}

void Effects::drawScreenParticlesWithId(std::string id, bool additive, float scale) {
    const float translation[2] = {0, 0};
    // A scale of exactly 1 means the menu scale from the script's global. Another value replaces
    // that scale and is not multiplied with it: 2 draws at 2 whatever the global holds.
    const float s = scale == 1 ? menuParticleScale() : scale;
    const float scales[2] = {s, s}, partScale[2] = {1, 1};
    game.particles->drawWithId(game.context, particle::SCREEN, translation, scales, partScale, id,
                               additive ? 2 : 0);
}

// Position and zoom come from the camera, so the scale that a script passes last has no effect.
void Effects::drawWorldParticlesWithId(std::string id, bool additive, float) {
    const float translation[2] = {game.cameraX, game.cameraY};
    const float scale[2] = {game.cameraScaleX, game.cameraScaleY}, partScale[2] = {1, 1};
    game.particles->drawWithId(game.context, particle::WORLD, translation, scale, partScale, id,
                               additive ? 2 : 0);
}

// The file stays in the particles folder: names that would leave it are refused.
void Effects::saveParticleFile(std::string name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        throw lua::LuaException(lang::Format("Refused file name \"{0}\"", name));
    const lua::LuaTable entry = game.getTable("particleTable").getTable("particles").getTable(name);
    const std::string folder = game.get<std::string>("scriptPath") + "/particles";
    // Created under the app data root, the base for the stream's relative path as well. Folders
    // that already exist are no error.
    std::filesystem::create_directories(std::filesystem::path(io::getAppDataRoot()) / folder);
    // The text is complete before the file is opened, so an error while turning the table into
    // text leaves no half-written file.
    const std::string text = saveTableText(entry);
    io::AppDataOutputStream out(folder + "/" + name + ".lua");
    out.write(text.data(), text.size());
}

void Effects::setParticleEditorActive(bool active) {
    game.particleEditorActive = active;
}

void Effects::flashAnimationPreLoad(std::string name, std::string file, std::string) {
    game.flashAnimations.preLoad(name, file);
}

void Effects::flashAnimationLoad(std::string tag, std::string name) {
    game.flashAnimations.load(tag, name, game.context, &game.resources->getResources());
}

void Effects::flashAnimationClose(std::string tag) {
    game.flashAnimations.close(tag);
}

void Effects::flashAnimationCloseAll() {
    game.flashAnimations.closeAll();
}

float Effects::flashAnimationStart(std::string tag, std::string action, std::string mode) {
    return game.flashAnimations.start(tag, action, mode);
}

void Effects::flashAnimationStop(std::string tag, std::string action) {
    game.flashAnimations.stop(tag, action);
}

void Effects::flashAnimationStopAll() {
    game.flashAnimations.stopAll();
}

void Effects::flashAnimationSeek(std::string tag, float time) {
    game.flashAnimations.seek(tag, time);
}

void Effects::flashAnimationReplaceImage(std::string tag, std::string imageName, std::string spriteName) {
    // An unknown sprite name leaves the animation's image as it was.
    if (game::Sprite* sprite = game.resources->getResources().getSprite(spriteName))
        game.flashAnimations.replaceImage(tag, imageName, sprite);
}

void Effects::flashAnimationPauseToLast(std::string tag) {
    game.flashAnimations.pauseToLast(tag);
}

void Effects::flashAnimationSetAnimationParameters(std::string tag, float x, float y, float angle,
                                                   float scaleX, float scaleY) {
    game.flashAnimations.setAnimationParameters(tag, x, y, angle, scaleX, scaleY);
}

void Effects::flashAnimationSetTranslation(std::string tag, float x, float y) {
    game.flashAnimations.setTranslation(tag, x, y);
}

void Effects::flashAnimationSetRotation(std::string tag, float angle) {
    game.flashAnimations.setRotation(tag, angle);
}

void Effects::flashAnimationSetScale(std::string tag, float x, float y) {
    game.flashAnimations.setScale(tag, x, y);
}

void Effects::flashAnimationSetShader(std::string tag, std::string shader) {
    // Other shader names are ignored, and so is this one where composite drawing is not supported;
    // the animation then keeps the shader it has.
    if (shader == "additiveBlending" && isCompositeDrawingSupported())
        game.flashAnimations.setShader(tag, "composite-additiveBlending");
}

void Effects::flashAnimationSetSpeed(std::string tag, float speed) {
    game.flashAnimations.setSpeed(tag, speed);
}

void Effects::updateFlashAnimation(float dt) {
    game.flashAnimations.update(dt);
}

void Effects::drawFlashAnimation(std::string tag) {
    game.flashAnimations.draw(tag);
}

} // namespace gamelua
