// The demo font's lines found in captures, glyph by glyph.
#pragma once

#include "DemoFixture.h"

#include "img/ImageReader.h"
#include "io/FileInputStream.h"
#include "util/JSON.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace demo_test {

// The demo font's glyphs as on/off masks, from its atlas and description, laid out as the font draws a
// line: each glyph's width, then the tracking.
class FontMasks {
public:
    FontMasks() {
        const std::string source = KESTRA_DEMO_SOURCE "fonts/";
        std::ifstream in(source + "demo.font.json", std::ios::binary);
        const util::JSON font = util::JSON::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        m_tracking = int(font.at("tracking").getInt());
        img::ImageReader reader(new io::FileInputStream(source + font.at("image").getString()), io::FILEFORMAT_PNG);
        std::vector<uint8_t> atlas;
        reader.readSurface(atlas, SurfaceFormat::A8B8G8R8);
        const int atlasWidth = int(reader.getWidth());
        for (const util::JSON& c : font.at("chars").getArray()) {
            Glyph glyph{int(c.at("width").getInt()), int(c.at("height").getInt()), {}};
            const int x0 = int(c.at("x").getInt()), y0 = int(c.at("y").getInt());
            for (int y = 0; y < glyph.height; ++y)
                for (int x = 0; x < glyph.width; ++x)
                    glyph.on.push_back(atlas[(size_t(y0 + y) * size_t(atlasWidth) + size_t(x0 + x)) * 4 + 3] > 128);
            m_glyphs[char(c.at("codePoint").getInt())] = std::move(glyph);
        }
    }

    // Whether the line is drawn somewhere in the picture's rows from `top` on: white glyph pixels where
    // the mask is on and darker ones where it is off, all but a few pixels.
    bool drawn(const Picture& picture, const std::string& text, int top) const {
        std::vector<std::pair<int, int>> on, off;
        int pen = 0, height = 0;
        for (const char c : text) {
            const Glyph& glyph = m_glyphs.at(c);
            for (int y = 0; y < glyph.height; ++y)
                for (int x = 0; x < glyph.width; ++x)
                    (glyph.on[size_t(y * glyph.width + x)] ? on : off).emplace_back(pen + x, y);
            pen += glyph.width + m_tracking;
            height = std::max(height, glyph.height);
        }
        const size_t allowed = (on.size() + off.size()) / 50;
        const auto white = [&](int x, int y) {
            const auto p = picture.at(x, y);
            return std::min({p[0], p[1], p[2]}) > 200;
        };
        for (int y = std::max(0, top); y + height <= picture.height; ++y)
            for (int x = 0; x + pen <= picture.width; ++x) {
                size_t wrong = 0;
                for (const auto& [dx, dy] : on)
                    if (!white(x + dx, y + dy) && ++wrong > allowed) break;
                for (size_t i = 0; i < off.size() && wrong <= allowed; ++i)
                    if (white(x + off[i].first, y + off[i].second)) ++wrong;
                if (wrong <= allowed) return true;
            }
        return false;
    }

private:
    struct Glyph {
        int width, height;
        std::vector<bool> on;
    };
    std::map<char, Glyph> m_glyphs;
    int m_tracking = 0;
};

} // namespace demo_test
