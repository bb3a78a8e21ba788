/*
 * Expands block-compressed surfaces (DXT, PVRTC, ETC1) into the destination format that the caller
 * asks for. Control enters at decodeCompressed, which branches on the source format. DXT goes from
 * blocks to one row of pixels at a time, while PVRTC and ETC1 first decode a padded image in
 * memory and then copy out the requested width and height. The final conversion, palettes
 * included, is left to the destination format's own copy functions. PVRTC unpacks the codes of the
 * whole image before it decodes a pixel, because pixels draw on neighbouring blocks and wrap
 * around the edges.
 */
#include "SurfaceDecoders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace img::detail {
namespace {

using Format = SurfaceFormat;

// ---- DXT ----

struct Rgba {
    int r, g, b, a;
};

void expand565(uint32_t c, Rgba& out) {
    out.r = int(((c >> 11) & 31) * 255 / 31);
    out.g = int(((c >> 5) & 63) * 255 / 63);
    out.b = int((c & 31) * 255 / 31);
    out.a = 255;
}

// The order of the two raw 16-bit endpoints picks the palette. When the first is larger, two
// colours are blended between them: reds of 255 and 0 give (510 + 0 + 1) / 3 = 170 and (255 + 0 +
// 1) / 3 = 85. Otherwise there is one midpoint, and entry 3 is transparent black.
void dxtColours(const uint8_t* block, Rgba (&colours)[4]) {
    uint32_t c0 = block[0] | uint32_t(block[1]) << 8;
    uint32_t c1 = block[2] | uint32_t(block[3]) << 8;
    expand565(c0, colours[0]);
    expand565(c1, colours[1]);
    const Rgba& a = colours[0];
    const Rgba& b = colours[1];
    if (c1 < c0) {
        colours[2] = {(2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3, 255};
        colours[3] = {(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3, 255};
    } else {
        colours[2] = {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
        colours[3] = {0, 0, 0, 0};
    }
}

// A larger first endpoint gives six blends in between: 255 and 0 yield (6 * 255 + 0 + 3) / 7 = 219
// for entry 2. Otherwise there are four blends, with 0 and 255 added as fixed entries, so 0 and
// 255 yield (0 + 255 + 2) / 5 = 51 there.
void dxt5Alphas(const uint8_t* block, int (&alphas)[8]) {
    int a0 = block[0], a1 = block[1];
    alphas[0] = a0;
    alphas[1] = a1;
    if (a1 < a0) {
        for (int i = 1; i < 7; ++i)
            alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

// Decodes one row of pixels as "A8R8G8B8" bytes (B, G, R, A).
void decodeDxtRow(Format format, const uint8_t* blockRow, unsigned y, unsigned width, uint8_t* out) {
    const unsigned blockBytes = format.type() == Format::DXT1 ? 8 : 16;
    const unsigned row = y & 3;
    for (unsigned bx = 0; bx * 4 < width; ++bx) {
        const uint8_t* block = blockRow + size_t(bx) * blockBytes;
        const uint8_t* colourBlock = blockBytes == 8 ? block : block + 8;
        Rgba colours[4];
        dxtColours(colourBlock, colours);
        int alphas[8];
        uint64_t alphaBits = 0;
        if (format.type() == Format::DXT5) {
            dxt5Alphas(block, alphas);
            // Packs the sixteen 3-bit alpha codes into one 48-bit little-endian number, so codes
            // that straddle a byte boundary can be read with one shift.
            for (int i = 0; i < 6; ++i)
                alphaBits |= uint64_t(block[2 + i]) << (8 * i);
        }
        for (unsigned col = 0; col < 4 && bx * 4 + col < width; ++col) {
            Rgba c = colours[(colourBlock[4 + row] >> (2 * col)) & 3];
            if (format.type() == Format::DXT3) {
                unsigned nibbles = block[2 * row] | unsigned(block[2 * row + 1]) << 8;
                c.a = int((nibbles >> (4 * col)) & 15) * 17;
            } else if (format.type() == Format::DXT5) {
                // For row 1 and column 2 the code index is 6, so the shift is 18 bits.
                c.a = alphas[(alphaBits >> (3 * (4 * row + col))) & 7];
            }
            uint8_t* p = out + size_t(bx * 4 + col) * 4;
            p[0] = uint8_t(c.b);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.r);
            p[3] = uint8_t(c.a);
        }
    }
}

void decodeDxt(Format dstFormat, uint8_t* dst, size_t dstPitch, Format dstPaletteFormat,
               const void* dstPalette, Format srcFormat, const uint8_t* src, size_t srcPitch, unsigned width,
               unsigned height) {
    // One decoded row at a time keeps sub-byte destinations (P4) packed correctly.
    std::vector<uint8_t> row(size_t(width) * 4);
    for (unsigned y = 0; y < height; ++y) {
        decodeDxtRow(srcFormat, src + size_t(y / 4) * srcPitch, y, width, row.data());
        dstFormat.copyPixels(dst + size_t(y) * dstPitch, dstPaletteFormat, dstPalette, Format::A8R8G8B8,
                             row.data(), Format::UNKNOWN, nullptr, width);
    }
}

// ---- PVRTC ----

// Colour of a block word endpoint: red, green, blue in 5 bits, alpha in 4 bits.
struct Endpoint {
    int c[4];
};

// Reads endpoint A from the low half of the word. Bit 15 marks an opaque colour; otherwise three
// alpha bits sit above narrower colour fields. Short colour fields repeat their top bits at the
// bottom to fill 5 bits, so a 4-bit 1000 becomes 10001. Bit 0 is left out, because it is the
// block's mode flag.
Endpoint colourA(uint32_t data) {
    if (data & 0x8000) {
        return {
            {int((data >> 10) & 0x1F), int((data >> 5) & 0x1F), int((data & 0x1E) | ((data >> 4) & 1)), 0xF}};
    }
    return {{int(((data >> 7) & 0x1E) | ((data >> 11) & 1)), int(((data >> 3) & 0x1E) | ((data >> 7) & 1)),
             int(((data << 1) & 0x1C) | ((data >> 2) & 3)), int((data >> 11) & 0xE)}};
}

Endpoint colourB(uint32_t data) {
    if (data & 0x80000000u) {
        return {{int((data >> 26) & 0x1F), int((data >> 21) & 0x1F), int((data >> 16) & 0x1F), 0xF}};
    }
    return {{int(((data >> 23) & 0x1E) | ((data >> 27) & 1)), int(((data >> 19) & 0x1E) | ((data >> 23) & 1)),
             int(((data >> 15) & 0x1E) | ((data >> 19) & 1)), int((data >> 27) & 0xE)}};
}

// Block index in the twiddled order: y bits in the even positions, x bits in the odd ones, and the
// remaining high bits of the longer side above them.
size_t mortonIndex(unsigned x, unsigned y, unsigned blocksX, unsigned blocksY) {
    size_t index = 0;
    unsigned bit = 0;
    for (unsigned m = 1; m < blocksX && m < blocksY; m <<= 1, ++bit) {
        if (y & m) index |= size_t(1) << (2 * bit);
        if (x & m) index |= size_t(1) << (2 * bit + 1);
    }
    // Only the longer side has bits left here. For 4 by 2 blocks, x = 3 and y = 1 give 3 from the
    // interleaved bits and 1 << 2 from the rest, so index 7.
    size_t rest = blocksX > blocksY ? (x >> bit) : (y >> bit);
    return index | (rest << (2 * bit));
}

// Rounds towards minus infinity where plain division would round towards zero: -2 by 4 gives -1,
// not 0. The divisor must be positive.
int floorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The constructor copies the blocks out of the source and unpacks them into a code and a mode per
// pixel. decode works from those tables and the colour words alone, so the source data is not
// needed after construction.
class PvrtcDecoder {
public:
    PvrtcDecoder(bool twoBpp, const uint8_t* data, size_t dataSize, unsigned width, unsigned height)
        : m_twoBpp(twoBpp), m_blockW(twoBpp ? 8 : 4), m_width(width), m_height(height) {
        m_blocksX = (width + m_blockW - 1) / m_blockW;
        m_blocksY = (height + 3) / 4;
        m_mod.resize(size_t(m_blocksX) * m_blocksY);
        m_col.resize(m_mod.size());
        for (unsigned by = 0; by < m_blocksY; ++by) {
            for (unsigned bx = 0; bx < m_blocksX; ++bx) {
                size_t offset = mortonIndex(bx, by, m_blocksX, m_blocksY) * 8;
                uint8_t word[8] = {};
                if (offset + 8 <= dataSize) std::memcpy(word, data + offset, 8);
                size_t i = size_t(by) * m_blocksX + bx;
                m_mod[i] =
                    word[0] | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
                m_col[i] =
                    word[4] | uint32_t(word[5]) << 8 | uint32_t(word[6]) << 16 | uint32_t(word[7]) << 24;
            }
        }
        unpackModulation();
    }

    // Writes width x height pixels as red, green, blue, alpha bytes.
    void decode(uint8_t* out) const {
        for (unsigned y = 0; y < m_height; ++y)
            for (unsigned x = 0; x < m_width; ++x)
                decodePixel(x, y, out + (size_t(y) * m_width + x) * 4);
    }

private:
    static constexpr int WEIGHTS[4] = {0, 3, 5, 8};

    size_t blockAt(int bx, int by) const {
        // The % operator keeps the sign of a negative operand, so the side is added and the
        // remainder taken again: with 4 blocks, -1 gives -1 + 4 = 3, the last one.
        int wx = ((bx % int(m_blocksX)) + int(m_blocksX)) % int(m_blocksX);
        int wy = ((by % int(m_blocksY)) + int(m_blocksY)) % int(m_blocksY);
        return size_t(wy) * m_blocksX + size_t(wx);
    }

    size_t pixelAt(int x, int y) const {
        int wx = ((x % int(m_width)) + int(m_width)) % int(m_width);
        int wy = ((y % int(m_height)) + int(m_height)) % int(m_height);
        return size_t(wy) * m_width + size_t(wx);
    }

    // Per pixel: the 2-bit code (or weight for 4 bpp) and the mode it is read in.
    void unpackModulation() {
        m_code.assign(size_t(m_width) * m_height, 0);
        m_mode.assign(m_code.size(), 0);
        for (unsigned by = 0; by < m_blocksY; ++by) {
            for (unsigned bx = 0; bx < m_blocksX; ++bx) {
                size_t b = size_t(by) * m_blocksX + bx;
                uint32_t bits = m_mod[b];
                bool modeBit = m_col[b] & 1;
                uint8_t mode = modeBit ? 1 : 0;
                if (m_twoBpp && modeBit) {
                    // The first stored value gives up its low bit to choose between the interpolation modes.
                    if (bits & 1) {
                        // Bit 20 has to be read before the next line overwrites it with a copy of
                        // bit 21, which turns the borrowed value into 0 or 3.
                        mode = (bits & (1u << 20)) ? 3 : 2;
                        bits = (bits & (1u << 21)) ? (bits | (1u << 20)) : (bits & ~(1u << 20));
                    }
                    bits = (bits & 2) ? (bits | 1) : (bits & ~1u);
                }
                for (unsigned ly = 0; ly < 4; ++ly) {
                    for (unsigned lx = 0; lx < m_blockW; ++lx) {
                        unsigned px = bx * m_blockW + lx, py = by * 4 + ly;
                        uint8_t code;
                        if (!m_twoBpp) {
                            code = uint8_t((bits >> (2 * (ly * 4 + lx))) & 3);
                        } else if (!modeBit) {
                            code = ((bits >> (ly * 8 + lx)) & 1) ? 3 : 0;
                        } else if (((lx ^ ly) & 1) == 0) {
                            // Codes are stored for every second pixel in a checkerboard, 16 codes
                            // for 32 pixels. They must be consumed in scan order even for pixels
                            // outside the image, so the clip test comes after this step.
                            code = uint8_t(bits & 3);
                            bits >>= 2;
                        } else {
                            code = 0;
                        }
                        if (px < m_width && py < m_height) {
                            m_code[size_t(py) * m_width + px] = code;
                            m_mode[size_t(py) * m_width + px] = mode;
                        }
                    }
                }
            }
        }
    }

    // Blend weight of colour B in eighths; punchThrough marks the transparent 4 bpp mode.
    int weightAt(unsigned x, unsigned y, bool& punchThrough) const {
        size_t i = size_t(y) * m_width + x;
        punchThrough = false;
        uint8_t mode = m_mode[i];
        uint8_t code = m_code[i];
        if (!m_twoBpp) {
            if (!mode) return WEIGHTS[code];
            static constexpr int PUNCH_WEIGHTS[4] = {0, 4, 4, 8};
            punchThrough = code == 2;
            return PUNCH_WEIGHTS[code];
        }
        // Pixels whose x and y have the same parity hold a code of their own; in the interpolating
        // modes the others take a rounded mean of their neighbours, so weights 0, 3, 5 and 8 give
        // (16 + 2) / 4 = 4.
        if (mode == 0 || ((x ^ y) & 1) == 0) return WEIGHTS[code];
        int ix = int(x), iy = int(y);
        auto w = [&](int px, int py) { return WEIGHTS[m_code[pixelAt(px, py)]]; };
        if (mode == 1) return (w(ix, iy - 1) + w(ix, iy + 1) + w(ix - 1, iy) + w(ix + 1, iy) + 2) / 4;
        if (mode == 2) return (w(ix - 1, iy) + w(ix + 1, iy) + 1) / 2;
        return (w(ix, iy - 1) + w(ix, iy + 1) + 1) / 2;
    }

    void decodePixel(unsigned x, unsigned y, uint8_t* out) const {
        const int bw = int(m_blockW);
        // Block colours apply at block centres, so the pixel is shifted back by half a block
        // before its four surrounding blocks are found. Pixel (0, 0) at 4 bpp gives gx = -2, bx =
        // -1 and fx = 2; each factor is then 2 * 2 = 4, and block -1 wraps to the far side.
        int gx = int(x) - bw / 2, gy = int(y) - 2;
        int bx = floorDiv(gx, bw), by = floorDiv(gy, 4);
        int fx = gx - bx * bw, fy = gy - by * 4;
        const size_t blocks[4] = {blockAt(bx, by), blockAt(bx + 1, by), blockAt(bx, by + 1),
                                  blockAt(bx + 1, by + 1)};
        const int factors[4] = {(bw - fx) * (4 - fy), fx * (4 - fy), (bw - fx) * fy, fx * fy};
        int a[4] = {}, b[4] = {};
        for (int k = 0; k < 4; ++k) {
            Endpoint ea = colourA(m_col[blocks[k]]), eb = colourB(m_col[blocks[k]]);
            for (int c = 0; c < 4; ++c) {
                a[c] += factors[k] * ea.c[c];
                b[c] += factors[k] * eb.c[c];
            }
        }
        // The factors sum to 16 (4 bpp) or 32 (2 bpp); widen 5-bit colour and 4-bit alpha to 8 bits.
        auto widen = [this](int v, bool alpha) {
            // The largest 5-bit channel sums to 31 * 32 = 992 at 2 bpp, and (992 >> 7) + (992 >>
            // 2) is 7 + 248 = 255.
            if (m_twoBpp) return alpha ? (v >> 5) + (v >> 1) : (v >> 7) + (v >> 2);
            return alpha ? (v >> 4) + v : (v >> 6) + (v >> 1);
        };
        bool punchThrough;
        int w = weightAt(x, y, punchThrough);
        for (int c = 0; c < 4; ++c) {
            int va = widen(a[c], c == 3), vb = widen(b[c], c == 3);
            out[c] = uint8_t((va * (8 - w) + vb * w) / 8);
        }
        if (punchThrough) out[3] = 0;
    }

    bool m_twoBpp;
    unsigned m_blockW;
    unsigned m_width, m_height;
    unsigned m_blocksX = 0, m_blocksY = 0;
    std::vector<uint32_t> m_mod, m_col;
    // Mode 0 uses a pixel's code directly. At 2 bpp, mode 1 averages four neighbours, 2 the left
    // and right ones and 3 those above and below; at 4 bpp, mode 1 selects the punch-through
    // weights.
    std::vector<uint8_t> m_code, m_mode;
};

// ---- ETC1 ----

constexpr int ETC1_MODIFIERS[8][4] = {{2, 8, -2, -8},       {5, 17, -5, -17},    {9, 29, -9, -29},
                                      {13, 42, -13, -42},   {18, 60, -18, -60},  {24, 80, -24, -80},
                                      {33, 106, -33, -106}, {47, 183, -47, -183}};

void decodeEtc1Block(const uint8_t* block, uint8_t* out, size_t pitch) {
    uint32_t hi = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    uint32_t lo = uint32_t(block[4]) << 24 | uint32_t(block[5]) << 16 | uint32_t(block[6]) << 8 | block[7];
    int base[2][3];
    // Bit 1 chooses between a 5-bit base with a signed difference and two independent 4-bit bases.
    if (hi & 2) {
        for (int c = 0; c < 3; ++c) {
            int shift = 27 - 8 * c;
            int c1 = int((hi >> shift) & 31);
            int d = int((hi >> (shift - 3)) & 7);
            // The 3-bit difference is signed, so 6 stands for -2; masking keeps the sum within 5
            // bits.
            int c2 = (c1 + (d >= 4 ? d - 8 : d)) & 31;
            base[0][c] = (c1 << 3) | (c1 >> 2);
            base[1][c] = (c2 << 3) | (c2 >> 2);
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            int c1 = int((hi >> (28 - 8 * c)) & 15), c2 = int((hi >> (24 - 8 * c)) & 15);
            base[0][c] = c1 * 17;
            base[1][c] = c2 * 17;
        }
    }
    const int* tables[2] = {ETC1_MODIFIERS[(hi >> 5) & 7], ETC1_MODIFIERS[(hi >> 2) & 7]};
    bool flip = hi & 1;
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            int sub = flip ? (y >= 2) : (x >= 2);
            // Pixels are numbered down the columns: x = 2, y = 1 is pixel 9, with its sign in bit
            // 25 and its size in bit 9.
            unsigned i = x * 4 + y;
            int modifier = tables[sub][((lo >> (i + 16)) & 1) << 1 | ((lo >> i) & 1)];
            uint8_t* p = out + y * pitch + x * 4;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::clamp(base[sub][c] + modifier, 0, 255));
            p[3] = 255;
        }
    }
}

// Decodes a padded surface into "A8B8G8R8" (bytes R, G, B, A), pitch blocksX * 16.
std::vector<uint8_t> decodeEtc1(const uint8_t* src, size_t srcSize, unsigned blocksX, unsigned blocksY) {
    std::vector<uint8_t> image(size_t(blocksX) * blocksY * 64);
    const size_t pitch = size_t(blocksX) * 16;
    for (unsigned by = 0; by < blocksY; ++by) {
        for (unsigned bx = 0; bx < blocksX; ++bx) {
            size_t offset = (size_t(by) * blocksX + bx) * 8;
            uint8_t block[8] = {};
            // Blocks run in plain row order here. One that lies past the data is decoded from
            // zeros, which comes out as the near-black 2, 2, 2.
            if (offset + 8 <= srcSize) std::memcpy(block, src + offset, 8);
            decodeEtc1Block(block, image.data() + size_t(by) * 4 * pitch + size_t(bx) * 16, pitch);
        }
    }
    return image;
}

} // namespace

void decodeCompressed(Format dstFormat, void* dst, size_t dstPitch, Format dstPaletteFormat,
                      const void* dstPalette, Format srcFormat, const void* src, size_t srcPitch,
                      unsigned width, unsigned height) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    if (width == 0 || height == 0) return;
    const size_t srcSize = srcFormat.getImageSize(width, height);
    switch (srcFormat.type()) {
    case Format::DXT1:
    case Format::DXT3:
    case Format::DXT5:
        decodeDxt(dstFormat, d, dstPitch, dstPaletteFormat, dstPalette, srcFormat, s, srcPitch, width,
                  height);
        return;
    case Format::RGB_PVRTC_GL_2BPP:
    case Format::RGBA_PVRTC_GL_2BPP:
    case Format::RGB_PVRTC_GL_4BPP:
    case Format::RGBA_PVRTC_GL_4BPP: {
        // Relies on both 2 bpp formats coming before the 4 bpp ones in the enum.
        bool twoBpp = srcFormat.type() <= Format::RGBA_PVRTC_GL_2BPP;
        // Padding gives at least two blocks in each direction: a 4 by 4 image at 4 bpp is decoded
        // as 8 by 8, and only the requested corner is copied out.
        unsigned paddedW = std::max(width, twoBpp ? 16u : 8u), paddedH = std::max(height, 8u);
        std::vector<uint8_t> image(size_t(paddedW) * paddedH * 4);
        PvrtcDecoder(twoBpp, s, srcSize, paddedW, paddedH).decode(image.data());
        dstFormat.copyRect(d, dstPitch, dstPaletteFormat, dstPalette, Format::A8B8G8R8, image.data(),
                           size_t(paddedW) * 4, Format::UNKNOWN, nullptr, width, height);
        return;
    }
    case Format::ETC1_RGB_4BPP: {
        // Rounds up to whole blocks, so a width of 5 becomes 2 blocks, or 8 pixels.
        unsigned blocksX = (std::max(width, 4u) + 3) / 4, blocksY = (std::max(height, 4u) + 3) / 4;
        std::vector<uint8_t> image = decodeEtc1(s, srcSize, blocksX, blocksY);
        dstFormat.copyRect(d, dstPitch, dstPaletteFormat, dstPalette, Format::A8B8G8R8, image.data(),
                           size_t(blocksX) * 16, Format::UNKNOWN, nullptr, width, height);
        return;
    }
    default:
        return;
    }
}

} // namespace img::detail
