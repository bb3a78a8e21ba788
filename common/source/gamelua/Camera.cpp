/*
 * Gives scripts the camera, plain rectangle drawing and the draw state of the graphics context.
 * publish binds the methods into a Lua table. setCameraViewport keeps the camera position negated
 * in GameLua, where getCameraTopLeft and drawTexturedRect read it; viewport and world scale also
 * go to the current and previous themes when those exist. The draw state belongs to the context
 * and outlives a call: the rectangle functions can reset it, while setRenderState, setAlpha and
 * the angle setters edit it in place. Values that are not finite are turned away before they reach
 * the camera or integer pixels.
 */
#include "gamelua/Camera.h"

#include "data/DataFiles.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gamelua/Binding.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "gr/Texture.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaException.h"
#include "particles/Manager.h"

#include <cmath>
#include <limits>

namespace gamelua {

namespace {

// A colour channel from 0..1 to a byte; out-of-range values stop at the ends (they used to spill into
// the neighbouring byte) and NaN counts as 0.
uint32_t channel(float value) {
    // Written as a negated test because NaN fails every comparison and so lands here with the
    // negatives.
    if (!(value > 0)) return 0;
    if (value >= 1) return 255;
    // Truncates rather than rounds: 0.5 gives 127.5, stored as 127.
    return uint32_t(value * 255);
}

// Screen pixels as the context takes them: truncated, within a range whose differences stay ints.
bool toPixels(float value, int& out) {
    if (!std::isfinite(value)) return false;
    constexpr float LIMIT = 1 << 29;
    // Float holds 1 << 29 exactly, so the clamped value converts to int without overflow, and two
    // values at opposite ends differ by 1 << 30, which still fits.
    out = int(std::fmax(-LIMIT, std::fmin(LIMIT, value)));
    return true;
}

// (left, top, width, height) in pixels; false when any of them is not finite.
bool toRect(float left, float top, float right, float bottom, int rect[4]) {
    // Width and height are subtracted as floats before truncation: left 0.5 and right 2.4 give x 0
    // and width 1, where truncating each edge first would give 2. A failure part way leaves rect
    // partly written, so callers must not use it then.
    return toPixels(left, rect[0]) && toPixels(top, rect[1]) && toPixels(right - left, rect[2]) &&
           toPixels(bottom - top, rect[3]);
}

} // namespace

// The angle and the matrix derived from it must change together; writing state.angle alone would
// leave the old rotation behind.
void setDrawAngle(gr::DrawState& state, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    state.angle = angle;
    state.rotation[0] = c, state.rotation[1] = s, state.rotation[2] = -s, state.rotation[3] = c;
}

Camera::Camera(GameLua& game) : game(game) {}

// Raw methods take the Lua state themselves and return how many results they pushed. They serve
// the calls that return two values, accept a varying number of arguments or push a double.
void Camera::publish(lua::LuaObject& table) {
    setMethod(table, "setCameraViewport", this, &Camera::setCameraViewport);
    setRawMethod(table, "getCameraTopLeft", this, &Camera::getCameraTopLeft);
    setMethod(table, "setWorldScale", this, &Camera::setWorldScale);
    setMethod(table, "drawRect", this, &Camera::drawRect);
    setMethod(table, "drawTexturedRect", this, &Camera::drawTexturedRect);
    setRawMethod(table, "setRenderState", this, &Camera::setRenderState);
    setMethod(table, "setAlpha", this, &Camera::setAlpha);
    setMethod(table, "setAngleDEG", this, &Camera::setAngleDEG);
    setMethod(table, "setAngleRAD", this, &Camera::setAngleRAD);
    setMethod(table, "hasCloudDirForPack", this, &Camera::hasCloudDirForPack);
    setRawMethod(table, "getSystemTimeStamp", this, &Camera::getSystemTimeStamp);
    setMethod(table, "toggleZoomSteps", this, &Camera::toggleZoomSteps);
}

void Camera::setCameraViewport(float x, float y, float width, float height) {
    // A camera that is not finite would move every world draw off to nowhere; the last one stays.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        KESTRA_LOG("", lang::log::WARNING, "setCameraViewport: ignored values that are not finite");
        return;
    }
    // Negated here and negated back in getCameraTopLeft: a viewport x of 100 is stored as -100.
    // The event and the themes below get the values as passed.
    game.cameraX = -x;
    game.cameraY = -y;
    lang::event::EventProcessor::getDefault()->fire(GameLua::viewportChanged, x, y, width, height);
    if (game.theme) game.theme->setViewport(x, y, width, height);
    if (game.previousTheme) game.previousTheme->setViewport(x, y, width, height);
}

int Camera::getCameraTopLeft(lua::LuaState* state) {
    state->pushNumber(-game.cameraX);
    state->pushNumber(-game.cameraY);
    return 2;
}

void Camera::setWorldScale(float scale) {
    // Read again on each call, even one whose scale is then refused, so a script's change to
    // minWorldScale is picked up here. A value that is not a number counts as 1.
    game.minWorldScale =
        game.getType("minWorldScale") == LUA_TNUMBER ? game.get<float>("minWorldScale") : 1.0f;
    if (!std::isfinite(scale)) {
        KESTRA_LOG("", lang::log::WARNING, "setWorldScale: ignored a scale that is not finite");
        return;
    }
    if (game.theme) game.theme->setWorldScale(scale);
    if (game.previousTheme) game.previousTheme->setWorldScale(scale);
    game.cameraScaleX = game.cameraScaleY = scale;
    // The frame sees no zoom change for it.
    if (auto* app = dynamic_cast<GameApp*>(game.app)) app->zoom = app->zoomReference = scale;
}

void Camera::drawRect(float r, float g, float b, float a, float left, float top, float right, float bottom,
                      bool keepState) {
    // The reset is not undone afterwards, so without keepState an angle or alpha set earlier is
    // lost for later draws too.
    if (!keepState) game.context->setDrawState(gr::DrawState());
    // Packed with alpha in the top byte, then red, green and blue: opaque red is 0xFFFF0000.
    const uint32_t colour = channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
    int rect[4];
    if (!toRect(left, top, right, bottom, rect)) return;
    game.context->fillRect(colour, rect[0], rect[1], rect[2], rect[3], 0);
}

void Camera::drawTexturedRect(std::string spriteName, float left, float top, float right, float bottom,
                              bool) {
    game.context->setDrawState(gr::DrawState());
    game::Sprite* sprite = game.resources->getResources().getSprite(spriteName);
    // A missing sprite, sheet or image all end as null, so one test below covers them.
    gr::Image* image = sprite && sprite->getSheet() ? sprite->getSheet()->getImage() : nullptr;
    if (!image || !image->getTexture()) {
        KESTRA_LOG("", lang::log::WARNING, "drawTexturedRect: no sprite %s to draw", spriteName.c_str());
        return;
    }
    int rect[4], offsetX, offsetY;
    // The offset is the stored camera position less the sprite's own: cameraX -100 and a sprite x
    // of 20 give -120, so the texture shifts as the camera moves.
    if (!toRect(left, top, right, bottom, rect) || !toPixels(game.cameraX - float(sprite->getX()), offsetX) ||
        !toPixels(game.cameraY - float(sprite->getY()), offsetY))
        return;
    const gr::Texture* texture = image->getTexture();
    const gr::Rect source(texture->getWidth(), texture->getHeight(), offsetX, offsetY);
    game.context->drawTexturedRect(image, source, rect[0], rect[1], rect[2], rect[3]);
}

// Applies as many leading values as the script passes: translation, scale, angle, pivot, alpha. A
// pair changes only when both its numbers are there, so 3 arguments set the translation and leave
// the scale, and 6 leave the pivot. Arguments after the eighth are not read.
int Camera::setRenderState(lua::LuaState* state) {
    const int n = state->getTop();
    float v[8] = {};
    for (int i = 0; i < n && i < 8; ++i)
        v[i] = detail::Reader<float>::read(*state, i + 1);
    gr::DrawState& ds = game.context->getDrawState();
    if (n >= 2) ds.translation[0] = v[0], ds.translation[1] = v[1];
    if (n >= 4) ds.scale[0] = v[2], ds.scale[1] = v[3];
    if (n >= 5) setDrawAngle(ds, v[4]);
    if (n >= 7) ds.pivot[0] = v[5], ds.pivot[1] = v[6];
    if (n >= 8) ds.alphaFactor = v[7];
    return 0;
}

void Camera::setAlpha(float alpha) {
    game.context->getDrawState().alphaFactor = alpha;
}

void Camera::setAngleDEG(float degrees) {
    // The first factor is 1/180, so 90 degrees become 0.5 and then about 1.5708 radians.
    setDrawAngle(game.context->getDrawState(), degrees * 0.0055555557f * 3.1415927f);
}

void Camera::setAngleRAD(float radians) {
    setDrawAngle(game.context->getDrawState(), radians);
}

bool Camera::hasCloudDirForPack(std::string pack) {
    return hasCloudDataDir(pack);
}

int Camera::getSystemTimeStamp(lua::LuaState* state) {
    // A double keeps every millisecond; a float lost the last digits after 4.6 hours.
    lua_pushnumber(state->getState(), lua_Number(lang::monotonicTimeMillis()));
    return 1;
}

// Too few steps, or an app that is not a GameApp, raise a script error; an unusable range is only
// logged. GameApp does the actual stepping.
void Camera::toggleZoomSteps(float min, float max, int16_t steps) {
    // With fewer steps there is no spacing to step by (it divided by zero and made the zoom NaN).
    if (steps < 2)
        throw lua::LuaException(lang::Format("toggleZoomSteps needs at least 2 steps, got {0}", int(steps)));
    // An empty or unbounded range has no next step either.
    if (!std::isfinite(min) || !std::isfinite(max) || min == max) {
        KESTRA_LOG("", lang::log::WARNING, "toggleZoomSteps: ignored the zoom range %g to %g", min, max);
        return;
    }
    auto* app = dynamic_cast<GameApp*>(game.app);
    if (!app) throw lua::LuaException("toggleZoomSteps: no game application to zoom");
    app->toggleZoomStep(steps, min, max);
}

} // namespace gamelua
