#pragma once

#include "gr/Color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace game::freetype {

// An installed font at one pixel size, found through fontconfig and rasterised by FreeType. Lines are
// separated by "\n"; each line box is the font's ascender plus descender high.
class FreeTypeFace {
public:
    struct Size {
        float width;
        float height;
    };

    ~FreeTypeFace();
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // Null when no installed font has that PostScript or full name.
    static std::unique_ptr<FreeTypeFace> open(const std::string& name, int pixelSize);
    // The PostScript names of the installed fonts, by family and then by name.
    static std::vector<std::string> listFontNames();

    float getAscender() const { return m_ascender; }
    // Positive below the baseline.
    float getDescender() const { return m_descender; }
    float getLeading() const { return m_leading; }

    // The widest line's advance and the height of one line box.
    Size measure(const std::u32string& text) const;
    // Draws the text into a zeroed width x height buffer of premultiplied R, G, B, A bytes with its
    // first line box at (stroke, stroke): with stroke >= 1 an outline of that radius with round joins
    // first, then the fill over it.
    void render(const std::u32string& text, uint8_t* pixels, int width, int height, int stroke,
                const gr::Color& fill, const gr::Color& strokeColor) const;

private:
    struct Handle;
    explicit FreeTypeFace(std::unique_ptr<Handle> handle);
    float lineAdvance(const std::u32string& text, size_t begin, size_t end) const;
    void renderPass(const std::u32string& text, uint8_t* pixels, int width, int height, int stroke,
                    const gr::Color& color, bool outline) const;

    std::unique_ptr<Handle> m_handle;
    float m_ascender = 0, m_descender = 0, m_leading = 0;
};

} // namespace game::freetype
