/*
 * Holds the scripts' control of themes and draws their layers. Scripts build a theme from a table
 * and set it at once or by cross-fade; fadeThemes then moves opacity from the old theme to the new
 * one as time passes. Drawing walks a theme's layer list and paints each layer with its fill,
 * image, sprites and particles. The current and previous themes live in the GameLua object, whose
 * camera, time and tilt values place the layers. Drawing without a theme does nothing, while
 * changing one without a theme throws.
 */
#include "gamelua/Themes.h"

#include "game/LuaResources.h"
#include "game/Resources.h"
#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "gamelua/Platform.h"
#include "gr/Color.h"
#include "gr/Context.h"
#include "gr/DrawState.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "objects/GameSpriteWrapper.h"
#include "particles/Manager.h"
#include "particles/PlatformScore.h"
#include "render/ColorModeDrawing.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace gamelua {

namespace {

// More tiles than this would only come from a vanishing scale; such a layer is not drawn at all.
constexpr double MAX_TILES = 4096;

using lua::detail::numberToInt;

// 0 to 255, truncated; not-a-number is 0.
int colourChannel(float value) {
    // Not-a-number has to be replaced first, because clamp would hand it through. 254.9 gives 254,
    // -3 gives 0 and 300 gives 255.
    return numberToInt(std::clamp(double(std::isnan(value) ? 0 : value), 0.0, 255.0));
}

} // namespace

Themes::Themes(GameLua& game) : game(game) {}

void Themes::publish(lua::LuaObject& table) {
    setMethod(table, "setThemeLayerTags", this, &Themes::setThemeLayerTags);
    setMethod(table, "getThemesLayerTags", this, &Themes::getThemesLayerTags);
    setMethod(table, "createThemeSprite", this, &Themes::createThemeSprite);
    setMethod(table, "removeThemeSprite", this, &Themes::removeThemeSprite);
    setMethod(table, "modifyThemeSprite", this, &Themes::modifyThemeSprite);
    setMethod(table, "getThemeSpriteDrawCoords", this, &Themes::getThemeSpriteDrawCoords);
    setMethod(table, "setThemeRectColour", this, &Themes::setThemeRectColour);
    setMethod(table, "setThemeForegroundOffsetY", this, &Themes::setThemeForegroundOffsetY);
    setMethod(table, "drawBackgroundNative", this, &Themes::drawBackgroundNative);
    setMethod(table, "drawLayer", this, &Themes::drawLayer);
    setMethod(table, "setThemeWithCrossFade", this, &Themes::setThemeWithCrossFade);
    setMethod(table, "setTheme", this, &Themes::setTheme);
    setMethod(table, "drawForegroundNative", this, &Themes::drawForegroundNative);
}

// The reference is good only while the game keeps this theme, so it should not be held across a
// theme switch.
ThemeData& Themes::current() const {
    if (!game.theme) throw lang::Exception("No theme is set");
    return *game.theme;
}

// Dynamic theme groups are packed through the handler the scripts made, if any.
lang::Ptr<ThemeData> Themes::build(const lua::LuaTable& table, bool dynamic) const {
    return lang::Ptr<ThemeData>(new ThemeData(table, game.platformScore->getPerformanceScore(),
                                              game.platformScore->getMemoryScore(), dynamic,
                                              Platform::dynamicHandler()));
}

// Each switch builds the new theme first, so a broken theme table changes nothing.
void Themes::setTheme(lua::LuaTable table) {
    lang::Ptr<ThemeData> next = build(table, true);
    // Water goes back to its default settings here, while a cross-fade leaves it as it is.
    game.waterSettings = WaterSettings();
    game.waterBodyFlags = WaterBodyFlags();
    game.theme = next;
}

void Themes::setThemeWithCrossFade(lua::LuaTable table) {
    lang::Ptr<ThemeData> next = build(table, false);
    // With nothing to fade from, nothing would ever fade the new theme in.
    if (game.theme) next->alpha = 0;
    // The current theme has to be handed over before it is replaced. If a fade is still running,
    // its outgoing theme is dropped and the half-shown one starts to fade out from the opacity it
    // has reached.
    game.previousTheme = game.theme;
    game.theme = next;
}

void Themes::fadeThemes(float dt) {
    if (!game.previousTheme) return;
    const float a = game.previousTheme->alpha;
    // Equals a - (1 + 2a²)dt, so the fade starts three times as fast as it ends. From a = 1 with
    // dt = 0.1 the old theme drops to 0.7 and the new one rises to 0.3; the next equal step gives
    // 0.502.
    const float faded = (a - dt) - 2 * a * a * dt;
    game.previousTheme->alpha = faded;
    if (game.theme) game.theme->alpha = 1 - faded;
    // Written as a negation so that not-a-number ends the fade too. The new theme is then set to
    // exactly 1, since a last value of -0.05 would have left it at 1.05.
    if (!(faded > 0)) {
        game.previousTheme = nullptr;
        if (game.theme) game.theme->alpha = 1;
    }
}

void Themes::drawBackgroundNative(bool drawAll) {
    if (!game.theme) return;
    const float* c = game.theme->colour;
    // Packs the channels as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000. The colour comes from the new
    // theme at once and does not take part in the fade.
    game.backgroundColor = colourChannel(c[0]) << 16 | colourChannel(c[1]) << 8 | colourChannel(c[2]);
    if (game.previousTheme)
        drawThemeLayers(*game.previousTheme, game.previousTheme->getBackgroundLayers(), SIZE_MAX, drawAll);
    // Drawn after the previous theme, so during a fade the new layers appear over the old ones.
    drawThemeLayers(*game.theme, game.theme->getBackgroundLayers(), SIZE_MAX, drawAll);
}

void Themes::drawForegroundNative() {
    if (!game.theme) return;
    if (game.previousTheme)
        drawThemeLayers(*game.previousTheme, game.previousTheme->getForegroundLayers(), SIZE_MAX, true);
    drawThemeLayers(*game.theme, game.theme->getForegroundLayers(), SIZE_MAX, true);
}

void Themes::drawLayer(int count) {
    // The count is a number of layers from the start of the list, not an index: 3 draws layers 0,
    // 1 and 2. Zero and negative values stop here, as a negative one would turn into a huge
    // size_t.
    if (!game.theme || count <= 0) return;
    drawThemeLayers(*game.theme, game.theme->getLayers(), size_t(count), true);
}

void Themes::drawThemeLayers(const ThemeData& theme, const ThemeData::Layers& layers, size_t count,
                             bool drawAll) {
    // Callers pass SIZE_MAX to mean the whole list.
    const size_t end = std::min(count, layers.size());
    for (size_t i = 0; i < end; ++i) {
        const std::shared_ptr<ThemeLayerData> layer = layers[i];
        // Without drawAll only active layers of type 1 are drawn.
        if (!layer->active || !(drawAll || layer->layerType == 1)) continue;
        drawThemeLayer(*layer, theme.alpha);
    }
}

// Paints from back to front: the fill, the image once or in tiles, the layer's theme sprites, then
// its particles. Positions are in image units and get multiplied by the layer and camera scale,
// which is why screen offsets are divided by the layer scale. The fade multiplies the alpha of the
// fill and the image.
void Themes::drawThemeLayer(ThemeLayerData& layer, float fade) {
    gr::Context* context = game.context;
    const lang::Ptr<GameSpriteWrapper> image(
        new GameSpriteWrapper(game.resources->getResources(), layer.spriteName));
    // A layer without a usable image is left out altogether, with its sprites and particles. The
    // width is a divisor below, so it must not be zero.
    if (!image->isValid() || image->getWidth() == 0) return;
    context->setDrawState(gr::DrawState());
    // Vertex colours of the colour-mode drawing are on the byte scale.
    const gr::Color colour(layer.tint[0], layer.tint[1], layer.tint[2], layer.tint[3] * fade);
    const int mode = layer.drawWithAdditiveBlending ? 2 : 0;

    const float w = float(image->getWidth()), h = float(image->getHeight());
    const float f = layer.scale, e = layer.parallax;
    const float pivotX = float(image->getPivotX()), pivotY = float(image->getPivotY());
    // The scroll offset of a layer starts at 0 and nothing moves it but the scroll speed.
    const float a = layer.v == 0 ? 0.f : std::fmod(game.levelTime * layer.v, w * f / e);
    // Scroll, camera and tilt are added up and wrapped to one scaled tile. fmod keeps the sign, so
    // the offset lies between minus and plus one tile width. The tilt counts for less as the
    // parallax nears 1, where it has no effect.
    const double b = std::fmod(
        (double(a) - game.cameraX) * e + double(game.filteredAccelerationX) * (1 - e) * 500, double(w) * f);
    const float yTop = layer.yPos + (game.cameraY + layer.offsetY) / f;
    const float sx = game.cameraScaleX * f;
    // The wobble swings the height scale around the layer scale: with scale 1 and wobble 0.1 it
    // runs between 0.9 and 1.1. The width is not affected.
    const float sy = layer.scaleWobbleY == 0
                         ? game.cameraScaleY * f
                         : (f + layer.scaleWobbleY * std::sin(game.levelTime)) * game.cameraScaleY;

    if (layer.fillBelow) {
        // The offset is a fraction of the image height. With yTop 10, height 200, offset 0.5,
        // pivot 0 and sy 2, the fill starts at (10 + 100) * 2 = 220.
        const float top = ((yTop + h * layer.fillOffsetY) - pivotY) * sy;
        const int bottom = numberToInt(double(context->getHeight()) + top);
        // Also false when top is not a number, so no fill is drawn then.
        if (top < float(bottom)) {
            const uint32_t argb = uint32_t(numberToInt(layer.fillColour[3] * fade) & 0xFF) << 24 |
                                  uint32_t(layer.fillColour[0]) << 16 | uint32_t(layer.fillColour[1]) << 8 |
                                  uint32_t(layer.fillColour[2]);
            context->fillRect(argb, 0, numberToInt(top), context->getWidth(), numberToInt(bottom - top), 0);
        }
    }

    if (layer.repeat) {
        const float B = float(b);
        if (layer.mirrored) {
            // The offset jumps back by a tile when it wraps; flipping the phase keeps the pattern whole.
            const float p = layer.mirrorPosition;
            // Compares with the offset of the last draw; a change of more than three quarters of a
            // tile is taken as a wrap. With scales of 1 and a width of 100, going from 98 to 2
            // flips the phase, as 98 is above 2 + 75.
            if (p > game.cameraScaleX * (B + 0.75f * f * w) || p < game.cameraScaleX * (B - 0.75f * f * w))
                layer.mirrorFlipped = !layer.mirrorFlipped;
            layer.mirrorPosition = game.cameraScaleX * B;
        }
        // One tile is added so that, for a positive scale, the first tile starts at or left of
        // zero. With width 100, scale 2 and offset 50 the start is -(50 + 200) / 2 = -125, and
        // tiles follow at -25, 75 and so on.
        const float start = -(B + w * f) / f;
        const float last = pivotX + w + float(context->getWidth()) / (f * game.cameraScaleX);
        // A zero scale makes these values infinite or not a number, and a tiny one makes the loop
        // very long; both are stopped here before it begins.
        if (std::isfinite(start) && std::isfinite(last) && (double(last) - start) / w <= MAX_TILES) {
            const float n = std::trunc(start);
            // The fraction is kept apart and added when drawing, so x counts in whole steps and
            // does not gather rounding errors.
            const float frac = start - n;
            int tile = 0;
            for (float x = n; x < last; x += w, ++tile) {
                // Every second tile is mirrored, and mirrorFlipped chooses which half: the even
                // tiles when false, the odd ones when true. A mirrored tile has both its position
                // and its scale negated, so their product puts it in the same place on screen.
                const bool flipped = layer.mirrored && (tile % 2 == 0) != layer.mirrorFlipped;
                drawSpriteWrapperWithColorMode(image.ptr(), flipped ? -(x + frac) : x + frac, yTop,
                                               {flipped ? -sx : sx, sy}, colour, mode);
            }
        }
    } else {
        // A layer that does not repeat is placed from its own x and is neither scrolled nor
        // wrapped.
        const float x = layer.x - 500 * (1 - e) * game.filteredAccelerationX / f + e * game.cameraX / f;
        if (std::isfinite(x) && std::isfinite(yTop))
            drawSpriteWrapperWithColorMode(image.ptr(), x, yTop, {sx, sy}, colour, mode);
    }

    layer.drawThemeSprites(context, game.cameraY, game.cameraX, game.cameraScaleX, game.cameraScaleY,
                           game.physicsSimulationScale);
    if (game.particles) {
        const float translation[2] = {game.cameraX, game.cameraY};
        const float scale[2] = {game.cameraScaleX, game.cameraScaleY};
        game.particles->draw(context, particle::WORLD, translation, scale, layer.index);
    }
}

void Themes::setThemeLayerTags(lua::LuaTable tags) {
    ThemeData& theme = current();
    std::set<std::string> active;
    lua_State* L = game.state->getState();
    lua::StackGuard guard(L);
    tags.push();
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        const int type = lua_type(L, -1);
        // The list ends at the first entry that is neither a string nor a number, so {"a", 5, nil,
        // "b"} gives "a" and "5". The value that ends it stays on the stack until the guard
        // removes it.
        if (type != LUA_TSTRING && type != LUA_TNUMBER) break;
        size_t length = 0;
        // Converts a number to text on the stack copy; the script's table keeps its number.
        const char* text = lua_tolstring(L, -1, &length);
        active.emplace(text, length);
        lua_pop(L, 1);
    }
    theme.setThemeLayerTags(active);
}

lua::LuaTable Themes::getThemesLayerTags() {
    // Called for its exception when no theme is set. The tags themselves are read from the shared
    // theme data.
    current();
    lua::LuaTable list(game.state);
    int i = 0;
    for (const std::string& tag : ThemeData::shared().activeLayerTags)
        list.set(++i, tag);
    return list;
}

// The id together with the layer number is what removeThemeSprite and getThemeSpriteDrawCoords use
// later to find the sprite.
void Themes::createThemeSprite(std::string id, std::string spriteName, float x, float y, float speed,
                               float scaleX, float scaleY, float angle, float layer) {
    ThemeData& theme = current();
    ThemeSprite sprite;
    sprite.name = id;
    sprite.sprite = new GameSpriteWrapper(game.resources->getResources(), spriteName);
    sprite.speed = speed;
    sprite.scaleX = scaleX;
    sprite.scaleY = scaleY;
    sprite.angle = angle;
    sprite.x = x;
    sprite.y = y;
    theme.addThemeSprite(numberToInt(layer), sprite);
}

void Themes::removeThemeSprite(std::string id, float layer) {
    current().removeThemeSprite(numberToInt(layer), id);
}

void Themes::modifyThemeSprite(std::string id, float x, float y, float scaleX, float scaleY, float angle,
                               float layer) {
    current().replaceThemeSprite(id, x, y, scaleX, scaleY, angle, layer);
}

lua::LuaTable Themes::getThemeSpriteDrawCoords(std::string id, float layer) {
    const auto [x, y] = current().getThemeSpriteDrawCoords(numberToInt(layer), id);
    lua::LuaTable coords(game.state);
    coords.set("x", double(x));
    coords.set("y", double(y));
    return coords;
}

void Themes::setThemeRectColour(int index, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const ThemeData::Layers& layers = current().getBackgroundLayers();
    // The index counts from 0 within the background layers only. The sign is tested before the
    // cast, which would turn -1 into a very large number.
    if (index < 0 || size_t(index) >= layers.size())
        throw lang::Exception(lang::Format("Theme background layer {0} does not exist", index));
    uint8_t* tint = layers[size_t(index)]->tint;
    tint[0] = r, tint[1] = g, tint[2] = b, tint[3] = a;
}

void Themes::setThemeForegroundOffsetY(int index, float offset) {
    const ThemeData::Layers& layers = current().getForegroundLayers();
    if (index < 0 || size_t(index) >= layers.size())
        throw lang::Exception(lang::Format("Theme foreground layer {0} does not exist", index));
    // The offset moves with the camera's y and is divided by the layer scale when drawn, so the
    // same value shifts layers of different scale equally on screen.
    layers[size_t(index)]->offsetY = offset;
}

} // namespace gamelua
