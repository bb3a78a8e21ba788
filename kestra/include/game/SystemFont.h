#pragma once

#include "game/IFont.h"
#include "gr/Color.h"

#include <memory>
#include <string>
#include <vector>

namespace game {

// A font of the platform's installed fonts. Text is measured by the platform's layout and drawn as
// whole-string labels rendered once and kept by the label pool. first and count index code points.
class SystemFont : public IFont {
public:
    enum Style { NORMAL = 0, BOLD = 1, ITALIC = 2 };

    // Throws "Font {0} is not available." for an unknown name and "Style {0} is not available for
    // font {1}." for any style but NORMAL. The context is not kept.
    SystemFont(gr::Context* context, const std::string& name, int size, const gr::Color& fillColor, int style,
               int strokeSize, const gr::Color& strokeColor);
    ~SystemFont() override;

    static const std::vector<std::string>& getAvailableFonts();
    // "Normal", "Bold", "Italic" or "Unknown".
    static const char* getStyleName(int style);

    void draw(gr::Context* context, const std::string& text, Anchor anchor, float x, float y, float scaleX,
              float scaleY) override;
    void draw(gr::Context* context, const std::string& text, int first, int count, Anchor anchor, float x,
              float y, float scaleX, float scaleY) override;
    std::string getDrawableText(const std::string& text) override { return text; }
    bool hasGlyph(int32_t) override { return true; }
    int getStringWidth(const std::string& text, int first, int count) override;
    int getStringHeight(const std::string& text, int first, int count) override;
    int getHeight() override;
    int getMaxAscending() override;
    int getMaxDescending() override;
    int getLeading() override;
    int getTracking() override { return 0; }
    gr::Rect getStringBounds(const std::string& text, Anchor anchor, int first, int count) override;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace game
