#pragma once

#include "game/Anchor.h"
#include "gr/Rect.h"
#include "lang/Object.h"

#include <cstdint>
#include <string>

namespace gr {
class Context;
}

namespace game {

// Draws and measures UTF-8 text. first and count index code points; a range is clamped to the text,
// and a whole text is drawn with count WHOLE_TEXT.
class IFont : public lang::Object {
public:
    static constexpr int WHOLE_TEXT = 2147483647;

    virtual void draw(gr::Context* context, const std::string& text, Anchor anchor, float x, float y,
                      float scaleX, float scaleY) = 0;
    virtual void draw(gr::Context* context, const std::string& text, int first, int count, Anchor anchor,
                      float x, float y, float scaleX, float scaleY) = 0;
    // The text without the code points the font cannot draw.
    virtual std::string getDrawableText(const std::string& text) = 0;
    virtual bool hasGlyph(int32_t codePoint) = 0;
    virtual int getStringWidth(const std::string& text, int first, int count) = 0;
    virtual int getStringHeight(const std::string& text, int first, int count) = 0;
    // Maximum ascent plus maximum descent.
    virtual int getHeight() = 0;
    virtual int getMaxAscending() = 0;
    virtual int getMaxDescending() = 0;
    virtual int getLeading() = 0;
    virtual int getTracking() = 0;
    // Unscaled, relative to the anchor point.
    virtual gr::Rect getStringBounds(const std::string& text, Anchor anchor, int first, int count) = 0;
};

} // namespace game
