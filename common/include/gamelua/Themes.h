#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaTable.h"
#include "theme/ThemeData.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace gamelua {

class GameLua;

// Themes: layers, parallax drawing and the cross-fade. The themes themselves are GameLua's `theme` and
// `previousTheme`.
class Themes {
public:
    explicit Themes(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The frame's share: the previous theme fades out while the current one fades in.
    void fadeThemes(float dt);

    void setTheme(lua::LuaTable table);
    void setThemeWithCrossFade(lua::LuaTable table);
    void drawBackgroundNative(bool drawAll);
    void drawForegroundNative();
    void drawLayer(int count);
    void setThemeLayerTags(lua::LuaTable tags);
    lua::LuaTable getThemesLayerTags();
    void createThemeSprite(std::string id, std::string spriteName, float x, float y, float speed,
                           float scaleX, float scaleY, float angle, float layer);
    void removeThemeSprite(std::string id, float layer);
    void modifyThemeSprite(std::string id, float x, float y, float scaleX, float scaleY, float angle,
                           float layer);
    lua::LuaTable getThemeSpriteDrawCoords(std::string id, float layer);
    void setThemeRectColour(int index, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void setThemeForegroundOffsetY(int index, float offset);

    // Draws up to `count` layers of the list in order, each with the theme's fade; with drawAll false
    // only ground layers.
    void drawThemeLayers(const ThemeData& theme, const ThemeData::Layers& layers, size_t count, bool drawAll);

private:
    ThemeData& current() const;
    lang::Ptr<ThemeData> build(const lua::LuaTable& table, bool dynamic) const;
    void drawThemeLayer(ThemeLayerData& layer, float fade);

    GameLua& game;
};

} // namespace gamelua
