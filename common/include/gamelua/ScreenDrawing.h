#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaState.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gamelua {

class GameLua;

// Screen drawing for the scripts' interface: lines, nine-part boxes, coloured and cut sprites, text
// tables with their line breaker, the screen capture request and the loading-screen flag.
class ScreenDrawing {
public:
    explicit ScreenDrawing(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    void drawLine2D(float x1, float y1, float x2, float y2, float width, float r, float g, float b, float a);
    void drawRectLines(float x1, float y1, float x2, float y2, float width, float r, float g, float b,
                       float a);
    int drawBoxNative(lua::LuaState* state);
    int drawUITextNative(lua::LuaState* state);
    void clipText(std::string group, std::string key, float width);
    void drawGameWorldSprite(std::string name, float x, float y, float angle, float scaleX, float scaleY,
                             float r, float g, float b, float a, std::string mode);
    void drawSpriteColoured(std::string name, float x, float y, float scaleX, float scaleY, float r, float g,
                            float b, float a, std::string mode);
    void drawSpriteCut(std::string name, float x, float y, float scaleX, float scaleY, float cutLeft,
                       float cutRight, float cutTop, float cutBottom, float angle);
    void captureScreen(std::string path);
    void setLoadingScreenActive(bool active);

    // Lines of at most width pixels in the current font: breaks at spaces, line feeds, zero width
    // spaces and after hyphens; a word wider than the width is cut, at least one character a line.
    static std::vector<std::u32string> breakLines(const std::u32string& text, int width,
                                                  const std::function<int(size_t, size_t)>& measure,
                                                  int* widest);

private:
    struct TextPlacement;
    void drawTextTable(const lua::LuaTable& text, const TextPlacement& placement);
    void resetDrawState();

    GameLua& game;
};

} // namespace gamelua
