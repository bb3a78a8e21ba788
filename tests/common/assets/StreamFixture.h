#pragma once

#include "HandlerFixture.h"
#include "gr/Image.h"
#include "gr/gles2/GL_Texture.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace common_test {

// Header values A to H of a stream block; padX = D + H, padY = A + E.
using BlockValues = std::array<int16_t, 8>;

inline BlockValues padding(int16_t padX, int16_t padY) {
    return {padY, 0, 0, padX, 0, 0, 0, 0};
}

// A stream file built block by block: 40 header bytes, then the rows.
struct StreamFile {
    // Returns the block's position.
    int32_t add(const BlockValues& values, const Bytes& pixels) {
        const auto position = static_cast<int32_t>(bytes.size());
        const uint8_t lead[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        bytes.insert(bytes.end(), lead, lead + 16);
        for (int16_t v : values)
            bytes.insert(bytes.end(), {uint8_t(uint16_t(v) >> 8), uint8_t(v & 0xFF)});
        bytes.insert(bytes.end(), 8, 7);
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        return position;
    }
    Bytes bytes;
};

// Rows of w x h pixels of one RGBA colour.
inline Bytes solid(int w, int h, const Pixel& p) {
    Bytes out;
    for (int i = 0; i < w * h; ++i)
        out.insert(out.end(), {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])});
    return out;
}

struct FrameEntry {
    std::string name;
    int x, y, w, h;
    // No "stream" entry when atlas is absent (-2).
    int atlas = -2;
    int position = 0, length = 0, streamWidth = 0, streamHeight = 0;
};

inline std::string sheetJSON(const std::string& image, int w, int h, const std::string& format,
                             const std::vector<FrameEntry>& frames) {
    std::string out = R"({"meta": {"app": "Sheetwright", "image": ")" + image + R"(", "format": ")" + format +
                      R"(", "size": {"w": )" + std::to_string(w) + R"(, "h": )" + std::to_string(h) +
                      R"(}}, "frames": [)";
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameEntry& f = frames[i];
        out += (i ? ", " : "") + std::string(R"({"filename": ")") + f.name + R"(", "frame": {"x": )" +
               std::to_string(f.x) + R"(, "y": )" + std::to_string(f.y) + R"(, "w": )" + std::to_string(f.w) +
               R"(, "h": )" + std::to_string(f.h) + "}";
        if (f.atlas != -2)
            out += R"(, "stream": {"atlas": )" + std::to_string(f.atlas) + R"(, "position": )" +
                   std::to_string(f.position) + R"(, "length": )" + std::to_string(f.length) +
                   R"(, "width": )" + std::to_string(f.streamWidth) + R"(, "height": )" +
                   std::to_string(f.streamHeight) + "}";
        out += "}";
    }
    return out + "]}";
}

// A w x h frame whose block (4 bytes a pixel, the padding left of and above the sprite) is appended
// to the stream.
inline FrameEntry streamedFrame(StreamFile& stream, const std::string& name, int x, int y, int w, int h,
                                const Pixel& colour, int16_t padX = 0, int16_t padY = 0, int atlas = 0) {
    const Bytes pixels = solid(w + padX, h + padY, colour);
    const int32_t position = stream.add(padding(padX, padY), pixels);
    return {name, x, y, w, h, atlas, position, int(pixels.size()), w + padX, h + padY};
}

// Reads a sheet's whole texture back as RGBA bytes, rows top to bottom as uploaded, through a
// framebuffer over it (the context itself reads back no textures).
inline Bytes readBack(gr::Image* image) {
    auto* texture = dynamic_cast<gr::gles2::GL_Texture*>(image->getTexture());
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    const int w = texture->getWidth(), h = texture->getHeight();
    GLint previous = 0;
    gr::gles2::gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gr::gles2::gl().GenFramebuffers(1, &framebuffer);
    gr::gles2::gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gr::gles2::gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                         texture->getGLTexture(), 0);
    EXPECT_EQ(gr::gles2::gl().CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    Bytes rgba(size_t(w) * size_t(h) * 4);
    gr::gles2::gl().ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gr::gles2::gl().BindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    gr::gles2::gl().DeleteFramebuffers(1, &framebuffer);
    return rgba;
}

inline Pixel texel(const Bytes& rgba, int width, int x, int y) {
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

const Pixel FILL{15, 15, 15, 15};

} // namespace common_test
