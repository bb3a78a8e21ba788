#pragma once

#include "game/IFont.h"
#include "game/SpriteSheet.h"
#include "lang/Ptr.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace io {
class InputStream;
}

namespace game {

// A font whose glyphs are sprites named after their code points, with the pivot where the glyph's
// left edge meets the baseline. Read from a ".font.json" document or from "FONT" chunks.
class BitmapFont : public IFont {
public:
    using DrawCallback = std::function<void(gr::Context*, Sprite*, float, float)>;

    // A path containing ".font.json" is read as JSON, any other as a chunked file; the images it
    // names are loaded from the font file's folder, each into a sheet of its own.
    BitmapFont(gr::Context* context, const std::string& path);
    // A chunked font whose glyphs all lie on the image of the image stream.
    BitmapFont(gr::Context* context, io::InputStream* font, io::InputStream* image);

    // Draws each glyph through the callback (context, sprite, pen x, baseline y); empty restores
    // normal drawing.
    void setDrawCallback(const DrawCallback& callback) { m_drawCallback = callback; }

    void draw(gr::Context* context, const std::string& text, Anchor anchor, float x, float y, float scaleX,
              float scaleY) override;
    void draw(gr::Context* context, const std::string& text, int first, int count, Anchor anchor, float x,
              float y, float scaleX, float scaleY) override;
    std::string getDrawableText(const std::string& text) override;
    bool hasGlyph(int32_t codePoint) override;
    int getStringWidth(const std::string& text, int first, int count) override;
    int getStringHeight(const std::string& text, int first, int count) override;
    int getHeight() override;
    int getMaxAscending() override { return m_maxAscent; }
    int getMaxDescending() override { return m_maxDescent; }
    int getLeading() override { return m_leading; }
    int getTracking() override { return m_tracking; }
    gr::Rect getStringBounds(const std::string& text, Anchor anchor, int first, int count) override;

    Sprite* getGlyph(int32_t codePoint) const;
    const std::vector<lang::Ptr<SpriteSheet>>& getSheets() const { return m_sheets; }

private:
    struct Range;
    // Largest extents below and above the baseline, blanks and missing glyphs left out.
    struct Heights {
        int below = 0, above = 0;
    };

    void readJSON(gr::Context* context, const std::string& path, const std::string& text);
    // With a context and a folder, each chunk's image is loaded into a sheet of its own; otherwise
    // every glyph goes on the first sheet.
    void readChunks(gr::Context* context, const std::string& folder, io::InputStream& stream,
                    bool loadImages);
    SpriteSheet* addSheet(gr::Context* context, const std::string& folder, const std::string& imageName);
    void addGlyph(SpriteSheet* sheet, int32_t codePoint, int x, int y, int width, int height, int baseline);
    int getStringWidth(const std::u32string& text, const Range& range) const;
    Heights measureHeights(const std::u32string& text, const Range& range) const;
    int advanceOfMissing() const;

    std::map<int32_t, Sprite*> m_glyphs;
    std::vector<lang::Ptr<SpriteSheet>> m_sheets;
    int32_t m_tracking = 0;
    int32_t m_maxAscent = 0;
    int32_t m_maxDescent = 0;
    int32_t m_leading = 0;
    DrawCallback m_drawCallback;
};

} // namespace game
