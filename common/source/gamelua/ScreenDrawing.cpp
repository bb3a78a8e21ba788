/*
 * Gives Lua its 2D drawing calls: lines, framed boxes, text, and tinted or cut sprites. Most calls
 * turn script arguments into the context's shared draw state and then draw through the resources,
 * so the scale, angle and pivot set by one call can carry over to the next. Long text takes two
 * steps: clipText breaks a string into game.clippedText, and drawUITextNative draws a table of
 * such lines, with drawTextTable doing the work for each. Screen capture and the loading screen
 * are only recorded here as fields of the game.
 */
#include "gamelua/ScreenDrawing.h"

#include "game/Anchor.h"
#include "game/BitmapFont.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/Sprite.h"
#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "gr/Context.h"
#include "lang/UTFConverter.h"
#include "math/Transform.h"
#include "render/ColorModeDrawing.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace gamelua {

namespace {

constexpr char32_t LINE_FEED = 10, SPACE = 32, HYPHEN = 45, ZERO_WIDTH_SPACE = 0x200B;

bool isBreak(char32_t c) {
    return c == LINE_FEED || c == SPACE || c == HYPHEN || c == ZERO_WIDTH_SPACE;
}

// Clamping keeps each channel within its own eight bits: a=255, r=300, g=0, b=16 gives 0xFFFF0010,
// with red held at 255.
uint32_t argb(int a, int r, int g, int b) {
    auto channel = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

std::string stringField(const lua::LuaTable& table, const char* key) {
    return table.getType(key) == LUA_TSTRING ? table.get<std::string>(key) : std::string();
}

game::Anchor anchorOf(const std::string& horizontal, const std::string& vertical) {
    game::Anchor anchor;
    game::Anchor::parse(anchor, horizontal.c_str());
    game::Anchor::parse(anchor, vertical.c_str());
    return anchor;
}

// The angle is in radians. The state holds it both as a number and as a 2x2 matrix, so the two
// must be changed together; setting one alone would leave them in disagreement.
void setAngle(gr::DrawState& state, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    state.angle = angle;
    state.rotation[0] = c;
    state.rotation[1] = s;
    state.rotation[2] = -s;
    state.rotation[3] = c;
}

game::Anchor anchor(int vertical, int horizontal) {
    game::Anchor a;
    a.vertical = vertical;
    a.horizontal = horizontal;
    return a;
}

} // namespace

// Where and how one text table is drawn: a table of its own, or one line of a clipped text.
struct ScreenDrawing::TextPlacement {
    std::string group;
    std::string text;
    game::Anchor anchor;
    float x = 0, y = 0;
    float scaleX = 1, scaleY = 1;
    float angle = 0;
};

ScreenDrawing::ScreenDrawing(GameLua& game) : game(game) {}

void ScreenDrawing::publish(lua::LuaObject& table) {
    setMethod(table, "drawLine2D", this, &ScreenDrawing::drawLine2D);
    setMethod(table, "drawRectLines", this, &ScreenDrawing::drawRectLines);
    // The raw methods read the Lua stack themselves, which lets them accept optional trailing
    // arguments.
    setRawMethod(table, "drawBoxNative", this, &ScreenDrawing::drawBoxNative);
    setRawMethod(table, "drawUITextNative", this, &ScreenDrawing::drawUITextNative);
    setMethod(table, "clipText", this, &ScreenDrawing::clipText);
    setMethod(table, "drawGameWorldSprite", this, &ScreenDrawing::drawGameWorldSprite);
    setMethod(table, "drawSpriteColoured", this, &ScreenDrawing::drawSpriteColoured);
    setMethod(table, "drawSpriteCut", this, &ScreenDrawing::drawSpriteCut);
    setMethod(table, "captureScreen", this, &ScreenDrawing::captureScreen);
    setMethod(table, "setLoadingScreenActive", this, &ScreenDrawing::setLoadingScreenActive);
}

// Clears translation, scale and rotation only; pivot and alphaFactor keep whatever an earlier call
// left there.
void ScreenDrawing::resetDrawState() {
    gr::DrawState& state = game.context->getDrawState();
    state.translation[0] = state.translation[1] = 0;
    state.scale[0] = state.scale[1] = 1;
    setAngle(state, 0);
}

// Colour channels are clamped: a value beyond 255 spilled into the next channel.
void ScreenDrawing::drawLine2D(float x1, float y1, float x2, float y2, float width, float r, float g, float b,
                               float a) {
    // Coordinates and width are truncated toward zero, so 10.9 is drawn at 10.
    game.context->drawLine(argb(int(a), int(r), int(g), int(b)), int(x1), int(y1), int(x2), int(y2),
                           int(width));
}

void ScreenDrawing::drawRectLines(float x1, float y1, float x2, float y2, float width, float r, float g,
                                  float b, float a) {
    drawLine2D(x1, y1, x2, y1, width, r, g, b, a);
    drawLine2D(x1, y1, x1, y2, width, r, g, b, a);
    drawLine2D(x1, y2, x2, y2, width, r, g, b, a);
    drawLine2D(x2, y1, x2, y2, width, r, g, b, a);
}

// Draws a frame of up to eight sprites around a box, then fills its middle. Stack: sprite table,
// x, y, w, h, the two anchor names, mirrored, and an optional colour table. w and h measure the
// inside; the borders lie outside it. Returning 0 tells Lua that there are no results.
int ScreenDrawing::drawBoxNative(lua::LuaState* state) {
    state->expectType(1, LUA_TTABLE);
    const lua::LuaTable sprites(state, 1);
    const float x = state->toNumber(2), y = state->toNumber(3), w = state->toNumber(4),
                h = state->toNumber(5);
    const std::string hanchor = state->toString(6), vanchor = state->toString(7);
    const bool mirrored = state->toBoolean(8);
    resetDrawState();

    bool coloured = false;
    float red = 1, green = 1, blue = 1, alpha = 1;
    if (state->getTop() >= 9 && state->isTable(9)) {
        const lua::LuaTable colour(state, 9);
        coloured = true;
        // Channels run from 0 to 1, and a missing one counts as 1, so an empty colour table fills
        // with opaque white.
        red = colour.getNumberOr("red", 1);
        green = colour.getNumberOr("green", 1);
        blue = colour.getNumberOr("blue", 1);
        alpha = colour.getNumberOr("alpha", 1);
    }

    game::Resources& resources = game.resources->getResources();
    const std::string top = stringField(sprites, "topMiddle"), bottom = stringField(sprites, "bottomMiddle");
    const std::string left = stringField(sprites, "left"), right = stringField(sprites, "right");
    const float topH = float(resources.getSpriteHeight(top)),
                bottomH = float(resources.getSpriteHeight(bottom));
    const float leftW = float(resources.getSpriteWidth(left)),
                rightW = float(resources.getSpriteWidth(right));
    // Moves from the anchor point to the top left corner of the inside: x=200, w=100 gives 150 for
    // HCENTER and 100 for RIGHT. Any other name is taken as left, and likewise as top in the next
    // line.
    const float x0 = x + (hanchor == "HCENTER" ? -w / 2 : hanchor == "RIGHT" ? -w : 0);
    const float y0 = y + (vanchor == "VCENTER" ? -h / 2 : vanchor == "BOTTOM" ? -h : 0);
    // Skips a box that is wholly above or below the screen, borders included. Nothing is tested
    // sideways.
    if (int(y0 - topH) > game.context->getHeight() || int(y0 + h + bottomH) < 0) return 0;

    using A = game::Anchor;
    // A sprite the table does not name is left out, so a script can supply a partial frame.
    // Positions and sizes are cut to whole numbers.
    auto stretched = [&](const char* key, float px, float py, float pw, float ph, game::Anchor at) {
        const std::string name = stringField(sprites, key);
        if (!name.empty())
            resources.drawSprite(name, at, float(int(px)), float(int(py)), float(int(pw)), float(int(ph)));
    };
    // Draws at the sprite's own size, unlike stretched; the unmirrored corners use it.
    auto placed = [&](const char* key, float px, float py, game::Anchor at) {
        const std::string name = stringField(sprites, key);
        if (!name.empty()) resources.drawSprite(name, at, float(int(px)), float(int(py)));
    };
    const game::Anchor topLeft = anchor(A::TOP, A::LEFT);
    stretched("topMiddle", x0, y0 - topH, w, topH, topLeft);
    stretched("bottomMiddle", x0, y0 + h, w, bottomH, topLeft);
    if (!mirrored) {
        stretched("left", x0 - leftW, y0, leftW, h, topLeft);
        stretched("right", x0 + w, y0, rightW, h, topLeft);
        // Each corner is anchored by the point that touches the box, so the sprite extends outward
        // whatever its size.
        placed("topLeft", x0, y0, anchor(A::BOTTOM, A::RIGHT));
        placed("topRight", x0 + w, y0, anchor(A::BOTTOM, A::LEFT));
        placed("bottomLeft", x0, y0 + h, anchor(A::TOP, A::RIGHT));
        placed("bottomRight", x0 + w, y0 + h, anchor(A::TOP, A::LEFT));
    } else {
        // Negative widths draw the frame mirrored left to right.
        stretched("left", x0 + w + leftW, y0, -leftW, h, topLeft);
        // The sides change places: the "left" sprite now forms the right border and "right" the
        // left one. With x0=100, w=200 and leftW=10, the left sprite starts at 310 and runs back
        // to 300.
        stretched("right", x0, y0, -rightW, h, topLeft);
        // Mirrored corners need an explicit negative width, so they are sized from the side widths
        // and the top and bottom heights instead of their own dimensions.
        stretched("topLeft", x0 + w + leftW, y0, -leftW, topH, anchor(A::BOTTOM, A::LEFT));
        stretched("topRight", x0 + rightW, y0, -rightW, topH, anchor(A::BOTTOM, A::RIGHT));
        stretched("bottomLeft", x0 + w + leftW, y0 + h, -leftW, bottomH, anchor(A::TOP, A::LEFT));
        stretched("bottomRight", x0 + rightW, y0 + h, -rightW, bottomH, anchor(A::TOP, A::RIGHT));
    }
    if (coloured) {
        // The fill takes the place of the center sprite; the frame itself is not tinted.
        resetDrawState();
        const int left0 = int(x0), top0 = int(y0);
        // Both ends are truncated before subtracting, so the size follows whole-number edges:
        // x0=10.5 and w=20 give a left of 10 and a width of 29 - 10 = 19.
        game.context->fillRect(argb(int(alpha * 255), int(red * 255), int(green * 255), int(blue * 255)),
                               left0, top0, int(x0 + w - 1) - left0, int(y0 + h - 1) - top0, 0);
    } else {
        stretched("center", x0, y0, w, h, topLeft);
    }
    return 0;
}

int ScreenDrawing::drawUITextNative(lua::LuaState* state) {
    state->expectType(1, LUA_TTABLE);
    const lua::LuaTable text(state, 1);
    const float x = state->toNumber(2), y = state->toNumber(3);
    const int given = state->getTop();
    // The two scales count only as a pair: with four arguments the lone one is ignored and both
    // stay 1. Angle and zoom follow as the sixth and seventh.
    const float sx = given >= 5 ? state->toNumber(4) : 1, sy = given >= 5 ? state->toNumber(5) : 1;
    const float angle = given >= 6 ? state->toNumber(6) : 0;
    const float zoom = given >= 7 ? state->toNumber(7) : 1;
    if (!text.isTrue("visible")) return 0;

    TextPlacement placement;
    placement.scaleX = zoom * sx * text.get<float>("scaleX");
    placement.scaleY = zoom * sy * text.get<float>("scaleY");
    placement.angle = angle;
    placement.group = text.get<std::string>("group");
    // Zoom scales the offset stored in the table but not the position passed in: a stored x of 40,
    // zoom 2 and argument 10 give 90. The sx and sy arguments affect only the size of the text.
    const float baseX = text.get<float>("x") * zoom + x, baseY = text.get<float>("y") * zoom + y;
    if (!text.isTrue("clipped")) {
        placement.text = text.get<std::string>("text");
        placement.anchor = anchorOf(text.get<std::string>("hanchor"), text.get<std::string>("vanchor"));
        placement.x = baseX;
        placement.y = baseY;
        drawTextTable(text, placement);
        return 0;
    }

    game::Resources& resources = game.resources->getResources();
    const lua::LuaTable lines = text.getTable("lines");
    // The list ends at the first nil, so a gap hides every line after it.
    for (int i = 1; lines.getType(i) != LUA_TNIL; ++i) {
        const lua::LuaTable line = lines.getTable(i);
        // Each line starts from a copy of the common placement, so its scale and offset do not
        // build up from line to line.
        TextPlacement lined = placement;
        lined.text = line.get<std::string>("text");
        lined.anchor = anchorOf(line.get<std::string>("hanchor"), line.get<std::string>("vanchor"));
        lined.scaleX *= line.getNumberOr("scaleX", 1);
        lined.scaleY *= line.getNumberOr("scaleY", 1);
        // Line offsets are zoomed too and are relative to the text's own position: an offset of 5
        // with zoom 2 and baseX 90 gives 100.
        lined.x = line.get<float>("x") * zoom + baseX;
        lined.y = line.get<float>("y") * zoom + baseY;
        // Lines wholly above or below the screen, in the current font, are not drawn.
        const float ascent = float(resources.getFontMaxAscending());
        const float descent = float(resources.getFontMaxDescending());
        // The range starts out for text hanging down from y and is shifted for other anchors. With
        // ascent 20, descent 5, scaleY 2 and y 100 it is 100 to 150; VCENTER makes it 60 to 110
        // and BOTTOM 50 to 100.
        float top = lined.y, bottom = top + (ascent + descent) * placement.scaleY;
        if (lined.anchor.vertical == game::Anchor::VCENTER) {
            top -= ascent * placement.scaleY;
            bottom -= ascent * placement.scaleY;
        } else if (lined.anchor.vertical == game::Anchor::BOTTOM) {
            top -= (ascent + descent) * placement.scaleY;
            bottom -= (ascent + descent) * placement.scaleY;
        }
        if (bottom >= 0 && top < float(game.context->getHeight())) drawTextTable(line, lined);
    }
    return 0;
}

// Font, colours, alpha and pivot come from the given table, which for clipped text is the line's
// own; the placement supplies the rest. Scale, angle and pivot stay set in the draw state
// afterwards, while alphaFactor and the glyph callback are put back.
void ScreenDrawing::drawTextTable(const lua::LuaTable& text, const TextPlacement& placement) {
    game::Resources& resources = game.resources->getResources();
    const std::string font = stringField(text, "font");
    resources.useFont(font.empty() ? "FONT_BASIC" : font);

    auto* bitmapFont = dynamic_cast<game::BitmapFont*>(resources.getFont());
    // Colour needs all three: a color table, composite shader support and a bitmap font. Otherwise
    // the text is still drawn, but without the callback that tints it.
    const bool coloured = text.getType("color") == LUA_TTABLE && hasCompositeShaders() && bitmapFont;
    math::float2 pivot{0, 0};
    if (text.getType("rotationPivotX") == LUA_TNUMBER && text.getType("rotationPivotY") == LUA_TNUMBER)
        pivot = {text.get<float>("rotationPivotX"), text.get<float>("rotationPivotY")};
    if (coloured) {
        const lua::LuaTable colour = text.getTable("color");
        const math::float4 rgba{colour.get<float>(1), colour.get<float>(2), colour.get<float>(3),
                                colour.get<float>(4)};
        // The "fill" mode wins over invertedColors when both are set.
        gr::Shader* effect = stringField(text, "colorMode") == "fill" ? getSpriteFillShader()
                             : text.isTrue("invertedColors")          ? getSpriteModulateInvertedShader()
                                                                      : getSpriteAlphaShader();
        // The font draws each glyph through this callback while drawString runs. It captures by
        // value, so it does not depend on the locals of this block, which are gone by then.
        bitmapFont->setDrawCallback(
            [effect, rgba, pivot](gr::Context* context, game::Sprite* glyph, float gx, float gy) {
                const float* scale = context->getDrawState().scale;
                // The transform is built by hand from the scale alone, with the pivot taken off
                // before scaling: gx=30, pivot 10 and scale 2 place the glyph at 40.
                const math::Transform transform = math::Transform::flat(
                    scale[0], 0, 0, scale[1], (gx - pivot.x) * scale[0], (gy - pivot.y) * scale[1]);
                const float w = float(glyph->getWidth()), h = float(glyph->getHeight());
                const math::float2 corners[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
                const math::float4 colours[4] = {rgba, rgba, rgba, rgba};
                glyph->draw(context, transform, corners, effect, colours);
            });
    }

    gr::DrawState& state = game.context->getDrawState();
    const bool faded = text.getType("alpha") == LUA_TNUMBER && text.get<float>("alpha") < 1;
    if (faded) state.alphaFactor = text.get<float>("alpha");
    state.scale[0] = placement.scaleX;
    state.scale[1] = placement.scaleY;
    setAngle(state, placement.angle);
    state.pivot[0] = pivot.x;
    state.pivot[1] = pivot.y;
    // Divided by the scale because the draw state multiplies by it again: x=100 with scale 2 is
    // passed as 50. Both scales must therefore be non-zero.
    float px = placement.x / placement.scaleX, py = placement.y / placement.scaleY;
    if (text.isTrue("floorCoordinates")) {
        // Rounded down after the division, in unscaled units: 101 at scale 2 gives 50.5, then 50,
        // which lands on 100.
        px = std::floor(px);
        py = std::floor(py);
    }
    try {
        resources.drawString(placement.group, placement.text, placement.anchor, px, py);
    } catch (...) {
        // The callback and the alpha factor outlive this call, so an exception must not leave them
        // set; text drawn later would otherwise pick up this colour or fade.
        if (faded) state.alphaFactor = 1;
        if (coloured) bitmapFont->setDrawCallback({});
        throw;
    }
    if (faded) state.alphaFactor = 1;
    if (coloured) bitmapFont->setDrawCallback({});
}

// Breaks text greedily: words are added while the line stays strictly narrower than width.
// measure(begin, end) gives the width of that half-open range. At one unit a character and width
// 6, "aa bb cc" becomes "aa bb" and "cc", with a widest of 5.
std::vector<std::u32string> ScreenDrawing::breakLines(const std::u32string& s, int width,
                                                      const std::function<int(size_t, size_t)>& measure,
                                                      int* widest) {
    std::vector<std::u32string> lines;
    *widest = 0;
    // A width without room still yields one empty line, whereas empty text with a positive width
    // yields none.
    if (width <= 0) {
        lines.emplace_back();
        return lines;
    }
    const size_t length = s.size();
    size_t start = 0;
    while (start < length) {
        // Here end is where the line stops, pos is where the search goes on, and lastEnd is the
        // end of the last word that fitted. The gap between end and pos holds the spaces dropped
        // at a break.
        size_t words = 0, pos = start, end = length, lastEnd = length;
        while (pos < length) {
            end = pos;
            while (end < length && !isBreak(s[end]))
                ++end;
            // A hyphen stays on the line it ends and is measured with its word, while spaces at a
            // break are dropped.
            if (end < length && s[end] == HYPHEN) ++end;
            if (measure(start, end) >= width) {
                if (words == 0) {
                    // The first word alone is too wide: cut it, at least one character a line.
                    end = start + 1;
                    // At width 4 and one unit a character, "abcdef" is cut into "abc" and "def",
                    // since "abcd" would reach the limit. Starting from start + 1 ensures progress
                    // even when a single character is too wide.
                    while (end < length && measure(start, end + 1) < width)
                        ++end;
                    pos = end;
                } else {
                    // Falls back to the last word that fitted. pos already stands on the word that
                    // did not, so the next line begins there.
                    end = lastEnd;
                }
                break;
            }
            if (end < length && s[end] == LINE_FEED) {
                // pos stays on the line feed so that the step to the next line can recognise it.
                pos = end;
                break;
            }
            ++words;
            lastEnd = end;
            pos = end;
            while (pos < length && (s[pos] == SPACE || s[pos] == ZERO_WIDTH_SPACE))
                ++pos;
        }
        // An empty range is a valid line: two line feeds in a row keep the blank line between
        // them.
        lines.push_back(s.substr(start, end - start));
        *widest = std::max(*widest, measure(start, end));
        // Skips exactly one line feed. One at the very end of the text brings start to length and
        // so adds no blank line.
        start = pos < length && s[pos] == LINE_FEED ? pos + 1 : pos;
    }
    return lines;
}

void ScreenDrawing::clipText(std::string group, std::string key, float width) {
    game::Resources& resources = game.resources->getResources();
    // Works on code points, so a cut cannot fall inside a UTF-8 character; each range is turned
    // back into UTF-8 for measuring.
    const std::u32string text =
        width <= 0 ? std::u32string() : lang::toUTF32(resources.getString(group, key));
    auto measure = [&](size_t begin, size_t end) {
        return resources.getStringWidth(lang::toUTF8(text.substr(begin, end - begin)));
    };
    int widest = 0;
    const std::vector<std::u32string> lines = breakLines(text, int(width), measure, &widest);
    // A new table on every call, so no lines remain from a longer text clipped before.
    const lua::LuaTable list(game.state);
    for (size_t i = 0; i < lines.size(); ++i)
        list.set(int(i + 1), lang::toUTF8(lines[i]));
    game.clippedText.set("lines", list);
    game.clippedText.set("widestLine", widest);
}

void ScreenDrawing::drawGameWorldSprite(std::string name, float x, float y, float angle, float scaleX,
                                        float scaleY, float r, float g, float b, float a, std::string mode) {
    // An unknown mode falls back to 0 here, while drawSpriteColoured falls back to 4.
    const int colorMode = mode == "colorize"           ? 1
                          : mode == "colorizeAdditive" ? 3
                          : mode == "additive"         ? 2
                          : mode == "multiplicative"   ? 4
                                                       : 0;
    game::Sprite* sprite = game.resources->getResources().getSprite(name);
    // Only plain sprites are drawn.
    if (!sprite) return;
    gr::DrawState& state = game.context->getDrawState();
    // The camera goes into the draw state, so the sprite's own position and scale are passed
    // separately to the drawing call.
    state.translation[0] = game.cameraX;
    state.translation[1] = game.cameraY;
    state.scale[0] = game.cameraScaleX;
    state.scale[1] = game.cameraScaleY;
    setAngle(state, angle);
    // The pivot has to be scaled like the sprite, or a resized sprite would turn around the wrong
    // point.
    state.pivot[0] = float(sprite->getPivotX()) * scaleX;
    state.pivot[1] = float(sprite->getPivotY()) * scaleY;
    // Positions are multiplied by 20, so x=3 is drawn at 60 before the camera applies.
    drawSpriteWithColorMode(sprite, gr::Color(r, g, b, a), colorMode, 20 * x, 20 * y, scaleX, scaleY);
}

void ScreenDrawing::drawSpriteColoured(std::string name, float x, float y, float scaleX, float scaleY,
                                       float r, float g, float b, float a, std::string mode) {
    // Covers "multiplicative" as well as any name not listed below.
    int colorMode = 4;
    float factor = 1;
    if (mode == "colorize") {
        colorMode = 1;
        // Only the "colorize" and "silhouette" modes scale the channels, so a red of 0.5 becomes
        // 127.5; the others pass the script's values through unchanged.
        factor = 255;
    } else if (mode == "silhouette") {
        colorMode = 5;
        factor = 255;
    } else if (mode == "colorizeAdditive") {
        colorMode = 3;
    } else if (mode == "additive") {
        colorMode = 2;
    }
    drawNamedSpriteColoured(name, {scaleX, scaleY}, gr::Color(r * factor, g * factor, b * factor, a * factor),
                            colorMode, x, y);
}

void ScreenDrawing::drawSpriteCut(std::string name, float x, float y, float scaleX, float scaleY,
                                  float cutLeft, float cutRight, float cutTop, float cutBottom, float angle) {
    drawNamedSpriteCut(name, {scaleX, scaleY}, {cutLeft, cutRight, cutTop, cutBottom}, x, y, angle);
}

void ScreenDrawing::captureScreen(std::string path) {
    // Only notes the request; a second call before it is carried out replaces the path of the
    // first.
    game.captureScreenRequested = true;
    game.captureScreenPath = std::move(path);
}

void ScreenDrawing::setLoadingScreenActive(bool active) {
    game.loadingScreenActive = active;
}

} // namespace gamelua
