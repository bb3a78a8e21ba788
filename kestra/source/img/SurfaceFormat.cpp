/*
 * Describes each surface format in a table and converts pixels between formats, a run or a
 * rectangle at a time. copyRect hands compressed sources to decodeCompressed and sends other
 * rectangles row by row to copyPixels. That function tries the cheapest route first: a byte copy
 * for equal formats, then a converter fixed at compile time, then a MaskPlan worked out at run
 * time, and last a PixelSource feeding a PixelSink one Pixel at a time. Palettes and float formats
 * take the last route. The one state that outlives a call is the thread's current PaletteSearch,
 * which keeps its results from row to row.
 */
#include "img/SurfaceFormat.h"

#include "SurfaceDecoders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The masks apply to a pixel loaded as a little-endian integer. A zero mask means the channel
// cannot be reached through masks, which covers indexed, compressed, float and depth formats too,
// so alpha is recorded separately: DXT5 has alpha but no alpha mask.
struct FormatInfo {
    const char* name;
    unsigned bits;
    uint32_t mask[4]; // red, green, blue, alpha
    bool alpha;
};

// Indexed by the numeric format type, so rows must stay in enumerator order. A row out of place
// would give a format another's size and masks without any error.
constexpr FormatInfo FORMATS[SurfaceFormat::SURFACEFORMAT_COUNT] = {
    {"UNKNOWN", 0, {0, 0, 0, 0}, false},
    {"R8G8B8", 24, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, false},
    {"B8G8R8", 24, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, false},
    {"A8R8G8B8", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, true},
    {"X8R8G8B8", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, false},
    {"X8B8G8R8", 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, false},
    {"A8B8G8R8", 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, true},
    {"R5G6B5", 16, {0xF800, 0x07E0, 0x001F, 0}, false},
    {"R5G5B5", 16, {0x7C00, 0x03E0, 0x001F, 0}, false},
    {"R6G6B6", 32, {0x0003F000, 0x00000FC0, 0x0000003F, 0}, false},
    {"P4", 4, {0, 0, 0, 0}, false},
    {"P8", 8, {0, 0, 0, 0}, false},
    {"L8", 8, {0xFF, 0xFF, 0xFF, 0}, false},
    {"A8L8", 16, {0x00FF, 0x00FF, 0x00FF, 0xFF00}, true},
    {"A1R5G5B5", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, true},
    {"X4R4G4B4", 16, {0x0F00, 0x00F0, 0x000F, 0}, false},
    {"A4R4G4B4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, true},
    {"A4B4G4R4", 16, {0x000F, 0x00F0, 0x0F00, 0xF000}, true},
    {"R4G4B4A4", 16, {0xF000, 0x0F00, 0x00F0, 0x000F}, true},
    {"A1B5G5R5", 16, {0x001F, 0x03E0, 0x7C00, 0x8000}, true},
    {"R5G5B5A1", 16, {0xF800, 0x07C0, 0x003E, 0x0001}, true},
    {"R3G3B2", 8, {0xE0, 0x1C, 0x03, 0}, false},
    {"R3G2B3", 8, {0xE0, 0x18, 0x07, 0}, false},
    {"A8", 8, {0, 0, 0, 0xFF}, true},
    {"A8R3G3B2", 16, {0x00E0, 0x001C, 0x0003, 0xFF00}, true},
    {"A8R3G2B3", 16, {0x00E0, 0x0018, 0x0007, 0xFF00}, true},
    {"DXT1", 4, {0, 0, 0, 0}, true},
    {"DXT3", 8, {0, 0, 0, 0}, true},
    {"DXT5", 8, {0, 0, 0, 0}, true},
    {"RGB_PVRTC_GL_2BPP", 2, {0, 0, 0, 0}, false},
    {"RGBA_PVRTC_GL_2BPP", 2, {0, 0, 0, 0}, true},
    {"RGB_PVRTC_GL_4BPP", 4, {0, 0, 0, 0}, false},
    {"RGBA_PVRTC_GL_4BPP", 4, {0, 0, 0, 0}, true},
    {"ETC1_RGB_4BPP", 4, {0, 0, 0, 0}, false},
    {"R16F", 16, {0, 0, 0, 0}, false},
    {"G16R16F", 32, {0, 0, 0, 0}, false},
    {"A16B16G16R16F", 64, {0, 0, 0, 0}, false},
    {"R32F", 32, {0, 0, 0, 0}, false},
    {"G32R32F", 64, {0, 0, 0, 0}, false},
    {"A32B32G32R32F", 128, {0, 0, 0, 0}, false},
    {"D32", 32, {0, 0, 0, 0}, false},
    {"D24", 24, {0, 0, 0, 0}, false},
    {"D16", 16, {0, 0, 0, 0}, false},
    {"D24S8", 32, {0, 0, 0, 0}, false},
};

// A type beyond the table is answered with entry 0, whose zero bits and zero masks make it a
// format without data.
const FormatInfo& info(SurfaceFormat format) {
    unsigned t = format.type();
    return FORMATS[t < SurfaceFormat::SURFACEFORMAT_COUNT ? t : 0];
}

bool isPaletted(SurfaceFormat f) {
    return f.type() == SurfaceFormat::P4 || f.type() == SurfaceFormat::P8;
}

// A range test: it holds as long as the enumerators from DXT1 to ETC1_RGB_4BPP stay together and
// nothing uncompressed is put between them. isFloat and isPlainMask depend on enumerator order in
// the same way.
bool isCompressed(SurfaceFormat f) {
    return f.type() >= SurfaceFormat::DXT1 && f.type() <= SurfaceFormat::ETC1_RGB_4BPP;
}

bool isFloat(SurfaceFormat f) {
    return f.type() >= SurfaceFormat::R16F && f.type() <= SurfaceFormat::A32B32G32R32F;
}

// Component index of red, green, blue and alpha in a float format; -1 where the channel is absent.
struct FloatLayout {
    unsigned componentBits;
    // Counted in components, not bytes; readers and writers multiply by 2 or 4 to get the byte
    // offset.
    int index[4];
};

// Meant for formats that pass isFloat; of those, A32B32G32R32F is the one that reaches the
// default.
FloatLayout floatLayout(SurfaceFormat f) {
    switch (f.type()) {
    case SurfaceFormat::R16F:
        return {16, {0, -1, -1, -1}};
    case SurfaceFormat::G16R16F:
        return {16, {0, 1, -1, -1}};
    case SurfaceFormat::A16B16G16R16F:
        return {16, {0, 1, 2, 3}};
    case SurfaceFormat::R32F:
        return {32, {0, -1, -1, -1}};
    case SurfaceFormat::G32R32F:
        return {32, {0, 1, -1, -1}};
    default:
        return {32, {0, 1, 2, 3}};
    }
}

// Widens a half exactly. The exponent bias goes from 15 to 127, hence the 112: 0x3C00 has exponent
// 15, which becomes 127 and gives 1.0.
float halfToFloat(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1F;
    uint32_t mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 0x1F) {
        // An all-ones exponent stays all ones, so infinity stays infinity and a NaN keeps its
        // mantissa bits.
        bits = sign | 0x7F800000 | (mant << 13);
    } else if (exp != 0) {
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    } else if (mant == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise into a single.
        int e = 113;
        // Shifts until the implicit leading one reaches bit 10, lowering the exponent each time.
        // For 0x0001 that takes ten shifts, so e ends at 103 and the value is 2^-24, the smallest
        // half.
        while (!(mant & 0x400)) {
            mant <<= 1;
            --e;
        }
        bits = sign | (uint32_t(e) << 23) | ((mant & 0x3FF) << 13);
    }
    return std::bit_cast<float>(bits);
}

// Narrows a float to a half by exponent range: infinity and NaN first, then too small, too large,
// subnormal and normal. The later branches rely on the earlier ones having removed their cases.
uint16_t floatToHalf(float value) {
    uint32_t f = std::bit_cast<uint32_t>(value);
    uint32_t sign = (f >> 16) & 0x8000;
    uint32_t exp = (f >> 23) & 0xFF;
    uint32_t mant = f & 0x7FFFFF;
    if (exp == 0xFF) {
        if (mant == 0) return uint16_t(sign | 0x7C00);
        // A NaN whose set bits all lie in the dropped part would end with a zero mantissa and read
        // as infinity, so at least one bit is kept.
        uint32_t m = mant >> 13;
        return uint16_t(sign | 0x7C00 | (m ? m : 1));
    }
    // Exponent 102 stands for 2^-25, half of the smallest subnormal, which still rounds up to it.
    // Anything smaller becomes plain zero, without its sign.
    if (exp < 102) return 0;
    // Exponent 142 stands for 2^15, the largest a finite half can have, so 65536 and above become
    // infinity.
    if (exp > 142) return uint16_t(sign | 0x7C00);
    if (exp < 113) {
        // Half subnormal; ties round away from zero.
        unsigned shift = 126 - exp;
        // The implicit one is made explicit because a subnormal half does not have it. For 2^-24,
        // exp is 103 and shift 23, so (0x800000 + 0x400000) >> 23 gives 1. Rounding up at the top
        // of the range gives 0x400, which is the smallest normal half.
        uint32_t m = mant | 0x800000;
        return uint16_t(sign | ((m + (1u << (shift - 1))) >> shift));
    }
    uint32_t h = ((exp - 112) << 10) | (mant >> 13);
    // Bit 12 is the highest bit dropped. 65520 shows the carry: 0x7BFF plus one is 0x7C00,
    // infinity.
    if (mant & 0x1000) ++h; // a carry into the exponent gives the next power or infinity
    return uint16_t(sign | h);
}

// Assembles the value byte by byte, so neither alignment nor host byte order matters. At most 4
// bytes fit; 0 bytes give 0.
uint32_t loadLE(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void storeLE(uint8_t* p, unsigned bytes, uint32_t v) {
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t allOnes(unsigned bits) {
    // Shifting a 32-bit value by 32 is undefined, so the full width is a case of its own.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Multipliers that stretch an n-bit channel to 8 bits: (v * scale[n]) / 256.
constexpr uint32_t EXPAND_SCALE[9] = {0, 65535, 21845, 9362, 4369, 2114, 1040, 516, 257};

// An absent channel has mask 0 and shift 32. Test the mask before using the shift, since shifting
// by 32 is undefined.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 32;
    unsigned bits = 0;
};

// Counting set bits gives the channel width because the set bits of each mask in the table are
// adjacent.
void channelsOf(const FormatInfo& fi, Channel (&ch)[4]) {
    for (int i = 0; i < 4; ++i) {
        uint32_t m = fi.mask[i];
        ch[i].mask = m;
        ch[i].shift = m ? unsigned(std::countr_zero(m)) : 32;
        ch[i].bits = unsigned(std::popcount(m));
    }
}

// One pixel on its way: 8-bit channels, or floats when either side is a float format.
struct Pixel {
    // Range 0 to 255. Left unset when a float source feeds a float sink.
    uint32_t c[4];
    // Filled when the source was built with wantFloat; otherwise it holds nothing usable.
    float f[4];
    // False where the source format lacks the channel, which lets PixelSink::packMask tell a
    // missing channel from a zero one.
    bool has[4];
};

// Rounds down, so 0.5 gives 127 and 255 needs practically the full 1.0. The negated comparison
// catches NaN, for which every ordered comparison is false.
uint32_t floatTo8(float x) {
    if (!(x >= 0.0f)) return 0; // below 0 or NaN
    if (x > 1.0f) return 255;
    return uint32_t(std::floor(x * 255.0f));
}

// Reads pixels strictly in sequence: each read moves the position on by one pixel, or by one
// nibble for 4-bit indices. An instance starts on a whole byte, so a run cannot begin at the
// second nibble.
class PixelSource {
public:
    PixelSource(SurfaceFormat format, SurfaceFormat paletteFormat, const void* palette, const void* pixels,
                bool wantFloat)
        : m_pos(static_cast<const uint8_t*>(pixels)), m_wantFloat(wantFloat) {
        m_float = isFloat(format);
        if (m_float) {
            m_layout = floatLayout(format);
            m_step = info(format).bits / 8;
            return;
        }
        m_indexBits = 0;
        SurfaceFormat effective = format;
        // With a palette, two formats are in play: the pixel format sets the index width, while
        // masks and entry size come from the palette format.
        if (isPaletted(format) && palette) {
            m_palette = static_cast<const uint8_t*>(palette);
            m_indexBits = info(format).bits;
            effective = paletteFormat;
        }
        const FormatInfo& fi = info(effective);
        channelsOf(fi, m_ch);
        m_bytes = fi.bits / 8;
        // Indexed pixels are advanced by nextIndex, so the step is left at zero for them.
        m_step = m_indexBits ? 0 : m_bytes;
        if (!m_indexBits && fi.bits == 4) m_indexBits = 4; // P4 without palette still walks by nibbles
    }

    void read(Pixel& p) {
        if (m_float) {
            readFloat(p);
            return;
        }
        uint32_t value;
        if (m_palette) {
            // The index is not checked against a palette size, so the palette must cover all 16 or
            // 256 values an index can take.
            value = loadLE(m_palette + size_t(nextIndex()) * m_bytes, m_bytes);
        } else if (m_indexBits == 4) {
            // The index is read just to keep the position right. Without a palette all masks are
            // zero, so the pixel comes out with no channels at all.
            nextIndex();
            value = 0;
        } else {
            value = loadLE(m_pos, m_bytes);
            m_pos += m_step;
        }
        for (int i = 0; i < 4; ++i) {
            const Channel& ch = m_ch[i];
            p.has[i] = ch.mask != 0;
            // Isolates the channel and stretches it to 8 bits so that the largest value reaches
            // 255: a 5-bit 31 gives 31 * 2114 >> 8 = 255, and 16 gives 132.
            p.c[i] = ch.mask ? (((value & ch.mask) >> ch.shift) * EXPAND_SCALE[ch.bits]) >> 8 : 0;
            // The factor is 1/255 rounded to float precision, mapping 255 to about 1.0.
            if (m_wantFloat) p.f[i] = 0.003921569f * float(p.c[i]);
        }
    }

private:
    // The high nibble comes first: byte 0x3A yields 3, then 10. The position moves on after the
    // low nibble, so the flag and the position must change together.
    uint32_t nextIndex() {
        if (m_indexBits == 8) return *m_pos++;
        uint32_t index = m_highNibbleDone ? (*m_pos++ & 0x0F) : (*m_pos >> 4);
        m_highNibbleDone = !m_highNibbleDone;
        return index;
    }

    void readFloat(Pixel& p) {
        // Missing colour channels read as 0 and missing alpha as 1. As every channel is then
        // marked present, R16F converted to A8R8G8B8 gets zero green and blue and an alpha of 255,
        // where packMask would otherwise fill with ones.
        static constexpr float ABSENT[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 4; ++i) {
            int idx = m_layout.index[i];
            float v = ABSENT[i];
            if (idx >= 0) {
                if (m_layout.componentBits == 16) {
                    uint16_t h;
                    // Copied through memcpy because pixel data need not be aligned for a 16-bit or
                    // 32-bit access.
                    std::memcpy(&h, m_pos + idx * 2, 2);
                    v = halfToFloat(h);
                } else {
                    std::memcpy(&v, m_pos + idx * 4, 4);
                }
            }
            p.f[i] = v;
            p.has[i] = true;
            if (!m_wantFloat) p.c[i] = floatTo8(v);
        }
        m_pos += m_step;
    }

    const uint8_t* m_pos;
    const uint8_t* m_palette = nullptr;
    Channel m_ch[4];
    FloatLayout m_layout{};
    unsigned m_bytes = 0;
    unsigned m_step = 0;
    // 0 for directly stored pixels, otherwise the index width, 4 or 8.
    unsigned m_indexBits = 0;
    bool m_highNibbleDone = false;
    bool m_float = false;
    bool m_wantFloat;
};

// Finds the palette entry nearest to a colour: the least squared distance over the channels the
// palette has, and the lowest index among equally near entries. A coarse grid splits colour space into
// cells; a cell keeps, in index order, the entries that can be nearest to some colour inside it, worked
// out when a colour first falls into it. Runs of one colour are answered from the last result.
class PaletteSearch {
public:
    // Unpacks the palette once and prepares an empty grid; cells are filled later by nearest. The
    // palette must hold the full number of entries, as all of their bytes are copied.
    PaletteSearch(SurfaceFormat format, const uint8_t* palette, unsigned entries)
        : m_format(format), m_entries(entries) {
        const FormatInfo& fi = info(format);
        const unsigned bytes = fi.bits / 8;
        Channel ch[4];
        channelsOf(fi, ch);
        for (int i = 0; i < 4; ++i)
            if (ch[i].mask) m_channel[m_dims++] = i;
        // A private copy of the raw bytes lets matches notice a palette that was changed in place
        // at the same address.
        m_bytes.assign(palette, palette + size_t(entries) * bytes);
        m_values.resize(size_t(entries) * 4);
        for (unsigned e = 0; m_dims && e < entries; ++e) {
            const uint32_t entry = loadLE(palette + size_t(e) * bytes, bytes);
            for (unsigned d = 0; d < m_dims; ++d) {
                const Channel& c = ch[m_channel[d]];
                // Channels are moved to the top of 8 bits without filling the low ones, so a 5-bit
                // 31 counts as 248 here, while colours arriving from PixelSource are stretched to
                // 255.
                m_values[e * 4 + d] = int(((entry & c.mask) >> c.shift) << (8 - c.bits));
            }
        }
        // An entry equal to an earlier one never wins, and palettes often repeat one filler colour.
        std::vector<std::pair<uint32_t, uint32_t>> keys(entries);
        for (unsigned e = 0; e < entries; ++e) {
            uint32_t key = 0;
            for (unsigned d = 0; d < m_dims; ++d)
                key |= uint32_t(m_values[e * 4 + d]) << (8 * d);
            keys[e] = {key, e};
        }
        // Pairs sort by colour and then by index, so the first of each run of equal colours is the
        // lowest index, the one to keep.
        std::sort(keys.begin(), keys.end());
        for (size_t k = 0; k < keys.size(); ++k)
            if (k == 0 || keys[k].first != keys[k - 1].first) m_distinct.push_back(keys[k].second);
        // Back to index order, which build passes on to the candidate lists and nearest needs to
        // settle ties.
        std::sort(m_distinct.begin(), m_distinct.end());
        // Three channels at 4 bits and four at 3 bits both give 12 bits, so the grid has at most
        // 4096 cells.
        m_cellBits = m_dims <= 3 ? 4 : 3;
        m_cells.assign(size_t(1) << (m_dims * m_cellBits), Cell{0, UNBUILT});
    }

    bool matches(SurfaceFormat format, const uint8_t* palette, unsigned entries) const {
        // The order matters: the byte comparison reads m_bytes.size() bytes from the palette, a
        // length that fits it once format and entry count agree.
        return format == m_format && entries == m_entries &&
               std::memcmp(palette, m_bytes.data(), m_bytes.size()) == 0;
    }

    // Returns the palette index for a pixel's 8-bit channels; a channel the pixel lacks is
    // searched for as 0. A palette format without masks leaves a single cell holding entry 0, so
    // the answer is 0.
    uint32_t nearest(const Pixel& p) {
        int want[4] = {};
        uint32_t key = 0, cell = 0;
        for (unsigned d = 0; d < m_dims; ++d) {
            const int c = m_channel[d];
            want[d] = p.has[c] ? int(p.c[c]) : 0;
            key |= uint32_t(want[d]) << (8 * d);
            // Joins the top bits of each channel, the first dimension ending up highest. With
            // three channels, 0x12, 0x34, 0x56 fall into cell 0x135. build takes the number apart
            // in the reverse order, so the two must change together.
            cell = (cell << m_cellBits) | uint32_t(want[d]) >> (8 - m_cellBits);
        }
        // The flag is needed because key 0 is a real colour and cannot mark an empty cache.
        if (m_hasLast && key == m_lastKey) return m_lastIndex;
        if (m_cells[cell].count == UNBUILT) build(cell);
        const Cell& found = m_cells[cell];
        uint32_t best = ~0u, bestIndex = 0;
        for (uint32_t k = 0; k < found.count; ++k) {
            const uint32_t e = m_candidates[found.start + k];
            const uint32_t distance = distanceTo(e, want);
            // Strictly less: among equally near entries the first seen stays, and candidates are
            // in index order. That is also why the loop may stop at distance 0.
            if (distance < best) {
                best = distance;
                bestIndex = e;
                if (distance == 0) break;
            }
        }
        m_hasLast = true;
        m_lastKey = key;
        m_lastIndex = bestIndex;
        return bestIndex;
    }

    // The search of the palette in use on this thread, kept while rows of one conversion follow.
    static PaletteSearch& of(SurfaceFormat format, const uint8_t* palette, unsigned entries) {
        thread_local std::unique_ptr<PaletteSearch> current;
        // A different palette destroys the previous search, so a reference obtained earlier on
        // this thread dangles from then on. Two sinks with different palettes must not be alive on
        // one thread at once.
        if (!current || !current->matches(format, palette, entries))
            current = std::make_unique<PaletteSearch>(format, palette, entries);
        return *current;
    }

private:
    struct Cell {
        // An offset into m_candidates, not a pointer, because that vector may reallocate while
        // other cells are built.
        uint32_t start;
        uint32_t count;
    };
    // Marks a cell not worked out yet; a real count cannot exceed 256.
    static constexpr uint32_t UNBUILT = ~0u;

    // Works on squared distances, which order entries the same way as true ones. Four channels
    // give at most 4 * 255 * 255 = 260100, well inside 32 bits.
    uint32_t distanceTo(uint32_t e, const int (&want)[4]) const {
        uint32_t distance = 0;
        for (unsigned d = 0; d < m_dims; ++d) {
            const int delta = m_values[e * 4 + d] - want[d];
            distance += uint32_t(delta * delta);
        }
        return distance;
    }

    // Keeps every entry whose least distance to the cell is within the smallest farthest distance of
    // any entry: the nearest entry of each colour in the cell, and all entries as near, are among them.
    void build(uint32_t cell) {
        int low[4], high[4];
        uint32_t rest = cell;
        // Dimensions are unpacked last to first, since the last one sits in the lowest bits. With
        // 4 bits per channel, a part of 3 covers the values 48 to 63.
        for (unsigned d = m_dims; d-- > 0; rest >>= m_cellBits) {
            low[d] = int(rest & ((1u << m_cellBits) - 1)) << (8 - m_cellBits);
            high[d] = low[d] + (1 << (8 - m_cellBits)) - 1;
        }
        // A member used as scratch space, so building a cell need not allocate each time. Slots of
        // duplicate entries keep stale values, but both loops visit distinct entries alone.
        std::vector<uint32_t>& least = m_least;
        least.resize(m_entries);
        uint32_t bound = ~0u;
        for (uint32_t e : m_distinct) {
            uint32_t nearSide = 0, farSide = 0;
            for (unsigned d = 0; d < m_dims; ++d) {
                const int v = m_values[e * 4 + d];
                // Distance to the cell along one channel, 0 when the value lies inside its range.
                // For a value of 70 and a range of 48 to 63, the near side is 7 and the far side
                // 22.
                const int in = v < low[d] ? low[d] - v : v > high[d] ? v - high[d] : 0;
                const int out = std::max(std::abs(v - low[d]), std::abs(v - high[d]));
                nearSide += uint32_t(in * in);
                farSide += uint32_t(out * out);
            }
            least[e] = nearSide;
            // Some entry is within this distance of every colour in the cell, so an entry whose
            // near side exceeds it can be nearest to none of them.
            bound = std::min(bound, farSide);
        }
        Cell& built = m_cells[cell];
        built.start = uint32_t(m_candidates.size());
        // The test is <= so that entries which may tie are kept. The entry that set the bound
        // passes it too, so a built cell is not empty. Indices are stored as bytes, which limits a
        // palette to 256 entries.
        for (uint32_t e : m_distinct)
            if (least[e] <= bound) m_candidates.push_back(uint8_t(e));
        built.count = uint32_t(m_candidates.size()) - built.start;
    }

    SurfaceFormat m_format;
    unsigned m_entries;
    std::vector<uint8_t> m_bytes;
    unsigned m_dims = 0;
    // Maps a search dimension to its channel number in Pixel; the first m_dims slots are in use.
    int m_channel[4] = {};
    // Four slots per entry whatever m_dims is, filled in dimension order rather than channel
    // order.
    std::vector<int> m_values;
    // Indices of the entries unlike every earlier one, ascending.
    std::vector<uint32_t> m_distinct;
    unsigned m_cellBits = 0;
    std::vector<Cell> m_cells;
    // One pool for all cells, each owning the range given by its start and count. It grows at the
    // end, so ranges handed out earlier stay valid.
    std::vector<uint8_t> m_candidates;
    std::vector<uint32_t> m_least;
    bool m_hasLast = false;
    uint32_t m_lastKey = 0;
    uint32_t m_lastIndex = 0;
};

// The writing counterpart of PixelSource, with the same strictly sequential position and the same
// nibble order.
class PixelSink {
public:
    PixelSink(SurfaceFormat format, SurfaceFormat paletteFormat, const void* palette, void* pixels)
        : m_pos(static_cast<uint8_t*>(pixels)) {
        m_float = isFloat(format);
        if (m_float) {
            m_layout = floatLayout(format);
            m_step = info(format).bits / 8;
            return;
        }
        SurfaceFormat effective = format;
        if (isPaletted(format) && palette) {
            // The palette must supply 16 or 256 entries, as the search reads them all.
            m_search = &PaletteSearch::of(paletteFormat, static_cast<const uint8_t*>(palette),
                                          format.type() == SurfaceFormat::P4 ? 16 : 256);
            effective = paletteFormat;
        }
        const FormatInfo& fi = info(effective);
        channelsOf(fi, m_ch);
        m_bytes = fi.bits / 8;
        m_ones = allOnes(fi.bits);
        // Taken from the pixel format rather than the effective one: the size of a palette entry
        // says nothing about the width of an index.
        m_nibbles = info(format).bits == 4;
    }

    void write(const Pixel& p) {
        if (m_float) {
            writeFloat(p);
        } else if (m_search) {
            writeIndex(m_search->nearest(p));
        } else if (m_nibbles) {
            // With no palette and no masks, packMask returns all ones, so each pixel becomes index
            // 15.
            writeIndex(packMask(p));
        } else {
            storeLE(m_pos, m_bytes, packMask(p));
            m_pos += m_bytes;
        }
    }

private:
    // Starts from all ones, so padding bits and channels the source lacks end up set; missing
    // alpha thus means opaque. Each channel clears its own bits before writing, so where masks
    // overlap, as in L8, the last one, blue, decides.
    uint32_t packMask(const Pixel& p) const {
        uint32_t v = m_ones;
        for (int i = 0; i < 4; ++i) {
            const Channel& ch = m_ch[i];
            if (!ch.mask) continue;
            v &= ~ch.mask;
            // Narrowing keeps the top bits without rounding: 200 in a 5-bit channel becomes 25.
            v |= p.has[i] ? ((p.c[i] >> (8 - ch.bits)) << ch.shift) & ch.mask : ch.mask;
        }
        return v;
    }

    void writeIndex(uint32_t index) {
        if (!m_nibbles) {
            *m_pos++ = uint8_t(index);
            return;
        }
        // Each nibble is merged into the existing byte. A run of odd length therefore leaves the
        // low half of its last byte as it was.
        if (m_highNibbleDone) {
            *m_pos = uint8_t((*m_pos & 0xF0) | (index & 0x0F));
            ++m_pos;
        } else {
            *m_pos = uint8_t((*m_pos & 0x0F) | ((index & 0x0F) << 4));
        }
        m_highNibbleDone = !m_highNibbleDone;
    }

    // Reads p.f, so the pixel has to come from a source built with wantFloat. Channels the format
    // lacks are skipped.
    void writeFloat(const Pixel& p) {
        for (int i = 0; i < 4; ++i) {
            int idx = m_layout.index[i];
            if (idx < 0) continue;
            if (m_layout.componentBits == 16) {
                uint16_t h = floatToHalf(p.f[i]);
                std::memcpy(m_pos + idx * 2, &h, 2);
            } else {
                std::memcpy(m_pos + idx * 4, &p.f[i], 4);
            }
        }
        m_pos += m_step;
    }

    uint8_t* m_pos;
    // Not owned: it points to the thread's current search and is valid until another palette
    // replaces that.
    PaletteSearch* m_search = nullptr;
    Channel m_ch[4];
    FloatLayout m_layout{};
    unsigned m_bytes = 0;
    unsigned m_step = 0;
    uint32_t m_ones = 0;
    bool m_nibbles = false;
    bool m_highNibbleDone = false;
    bool m_float = false;
};

// Mask formats whose destination channels do not overlap take this path: fixed-size loads and stores
// and the per-channel shifts and scales worked out once.
struct MaskPlan {
    // Slots are filled from the front and do not correspond to channel numbers. Unused ones keep
    // mask 0 and add nothing to the result.
    uint32_t srcMask[4];
    unsigned srcShift[4];
    uint32_t scale[4];
    unsigned dropBits[4];
    unsigned dstShift[4];
    uint32_t base; // bits outside every channel and channels the source lacks: all set
};

constexpr bool isPlainMask(unsigned t) {
    return t >= SurfaceFormat::R8G8B8 && t <= SurfaceFormat::A8R3G2B3 && t != SurfaceFormat::P4 &&
           t != SurfaceFormat::P8;
}

// Returns false, leaving the plan untouched, when either format is not a plain mask format or the
// destination channels overlap. L8 is therefore accepted as a source but not as a destination.
constexpr bool makeMaskPlan(unsigned dst, unsigned src, MaskPlan& plan) {
    if (!isPlainMask(dst) || !isPlainMask(src)) return false;
    const FormatInfo& di = FORMATS[dst];
    const FormatInfo& si = FORMATS[src];
    uint32_t all = 0;
    int bits = 0;
    for (uint32_t m : di.mask) {
        all |= m;
        bits += std::popcount(m);
    }
    // Overlapping masks share bits, so the union holds fewer set bits than the sum of the widths.
    if (std::popcount(all) != bits) return false; // "L8" and "A8L8": the later channel wins
    plan = MaskPlan{};
    plan.base = (di.bits >= 32 ? 0xFFFFFFFFu : (1u << di.bits) - 1) & ~all;
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t dm = di.mask[i], sm = si.mask[i];
        if (!dm) continue;
        if (!sm) {
            // Same result as packMask: converting R5G6B5 to A8R8G8B8 puts 0xFF000000 in the base,
            // making each pixel opaque.
            plan.base |= dm;
            continue;
        }
        plan.srcMask[k] = sm;
        plan.srcShift[k] = unsigned(std::countr_zero(sm));
        plan.scale[k] = EXPAND_SCALE[std::popcount(sm)];
        // Channels pass through 8 bits and then lose the excess. For red from R5G6B5 to A8R8G8B8
        // the shift is 11, the scale 2114, the drop 0 and the target shift 16, so 0xF800 becomes
        // 0xFFFF0000.
        plan.dropBits[k] = 8 - unsigned(std::popcount(dm));
        plan.dstShift[k] = unsigned(std::countr_zero(dm));
        ++k;
    }
    return true;
}

// SB and DB are the source and destination pixel sizes in bytes. As template arguments they give
// the inner loads and stores a constant length.
template <unsigned SB, unsigned DB>
void convertMask(const MaskPlan& plan, const uint8_t* s, uint8_t* d, size_t count) {
    // A local copy: stores through the byte pointer could otherwise alias the plan.
    const MaskPlan p = plan;
    for (size_t i = 0; i < count; ++i, s += SB, d += DB) {
        const uint32_t v = loadLE(s, SB);
        uint32_t out = p.base;
        for (int c = 0; c < 4; ++c)
            out |= ((((v & p.srcMask[c]) >> p.srcShift[c]) * p.scale[c] >> 8) >> p.dropBits[c])
                   << p.dstShift[c];
        storeLE(d, DB, out);
    }
}

using MaskConverter = void (*)(const MaskPlan&, const uint8_t*, uint8_t*, size_t);

// The row is chosen by source size and the position in it by destination size, both less one.
template <unsigned SB>
constexpr MaskConverter MASK_ROW[4] = {convertMask<SB, 1>, convertMask<SB, 2>, convertMask<SB, 3>,
                                       convertMask<SB, 4>};
constexpr const MaskConverter* MASK_CONVERTERS[4] = {MASK_ROW<1>, MASK_ROW<2>, MASK_ROW<3>, MASK_ROW<4>};

// The pairs the engine converts most get the same plan as compile-time constants, which turns each
// row into straight shifts and masks the compiler vectorises.
template <unsigned B> uint32_t loadFixed(const uint8_t* p) {
    // memcpy takes the host's byte order, so this agrees with loadLE on little-endian machines.
    // storeFixed has the same condition.
    if constexpr (B == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (B == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return loadLE(p, B);
    }
}

template <unsigned B> void storeFixed(uint8_t* p, uint32_t v) {
    if constexpr (B == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (B == 2) {
        const uint16_t h = uint16_t(v);
        std::memcpy(p, &h, 2);
    } else {
        storeLE(p, B, v);
    }
}

// The result of makeMaskPlan is dropped, so an unsupported pair would give an all-zero plan. Pairs
// listed for the fixed table must be plain mask formats with separate destination channels.
constexpr MaskPlan fixedPlan(unsigned dst, unsigned src) {
    MaskPlan plan{};
    makeMaskPlan(dst, src, plan);
    return plan;
}

// Destination comes first in the template arguments and source second, the same order as the
// indices of FIXED_CONVERTERS.
template <SurfaceFormat::SurfaceFormatType D, SurfaceFormat::SurfaceFormatType S>
void convertFixed(const uint8_t* s, uint8_t* d, size_t count) {
    static constexpr MaskPlan P = fixedPlan(D, S);
    constexpr unsigned SB = FORMATS[S].bits / 8, DB = FORMATS[D].bits / 8;
    // Into 16 bits, each channel comes from the 16-bit half of the source that holds it, so the
    // vectorised loop narrows a pixel once instead of once per channel.
    using Word = std::conditional_t<DB == 2, uint16_t, uint32_t>;
    auto channel = [](uint32_t v, auto c) -> Word {
        constexpr int C = decltype(c)::value;
        if constexpr (!P.srcMask[C]) {
            return 0;
        } else {
            // Red of A8R8G8B8 starts at bit 16, so the upper half is taken, the mask becomes
            // 0x00FF and the remaining shift 0. The assertion rejects a channel that would
            // straddle both halves.
            constexpr unsigned half = DB == 2 && P.srcShift[C] >= 16 ? 16 : 0;
            static_assert(DB != 2 || (P.srcMask[C] >> half) <= 0xFFFF);
            const Word w = Word(v >> half);
            Word x = Word((w & Word(P.srcMask[C] >> half)) >> (P.srcShift[C] - half));
            if constexpr (P.scale[C] != 257)
                x = Word(x * P.scale[C] >> 8); // 8-bit channels expand to themselves
            return Word((x >> P.dropBits[C]) << P.dstShift[C]);
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = loadFixed<SB>(s + i * SB);
        storeFixed<DB>(d + i * DB, Word(P.base) | channel(v, std::integral_constant<int, 0>{}) |
                                       channel(v, std::integral_constant<int, 1>{}) |
                                       channel(v, std::integral_constant<int, 2>{}) |
                                       channel(v, std::integral_constant<int, 3>{}));
    }
}

using RowConverter = void (*)(const uint8_t*, uint8_t*, size_t);
using F = SurfaceFormat;

// An empty type that carries formats as template arguments, so addPairs can deduce them from a
// value.
template <F::SurfaceFormatType... Fs> struct FormatList {};

// One past the last mask format; compressed, float and depth types lie outside the table.
constexpr unsigned FIXED_RANGE = F::A8R3G2B3 + 1;
using FixedTable = std::array<std::array<RowConverter, FIXED_RANGE>, FIXED_RANGE>;

// Every conversion from a format of the first list into one of the second, and back.
template <F::SurfaceFormatType... As, F::SurfaceFormatType... Bs>
constexpr void addPairs(FixedTable& t, FormatList<As...>, FormatList<Bs...>) {
    // The outer lambda fixes one format of the first list, the inner one runs through the second.
    // Equal formats are left out because copyPixels has already copied those as bytes.
    auto one = [&t]<F::SurfaceFormatType A>(std::integral_constant<F::SurfaceFormatType, A>) {
        auto both = [&t]<F::SurfaceFormatType B>(std::integral_constant<F::SurfaceFormatType, B>) {
            if constexpr (A != B) {
                t[A][B] = convertFixed<A, B>;
                t[B][A] = convertFixed<B, A>;
            }
        };
        (both(std::integral_constant<F::SurfaceFormatType, Bs>{}), ...);
    };
    (one(std::integral_constant<F::SurfaceFormatType, As>{}), ...);
}

using EightBitFormats = FormatList<F::A8R8G8B8, F::X8R8G8B8, F::A8B8G8R8, F::X8B8G8R8, F::R8G8B8, F::B8G8R8>;
using SixteenBitFormats =
    FormatList<F::R5G6B5, F::R5G5B5, F::A1R5G5B5, F::X4R4G4B4, F::A4R4G4B4, F::R4G4B4A4, F::R5G5B5A1>;

constexpr FixedTable FIXED_CONVERTERS = [] {
    // Value-initialised, so a pair that is not listed holds a null pointer, which sends copyPixels
    // on to the next route.
    FixedTable t{};
    addPairs(t, EightBitFormats{}, EightBitFormats{});
    // 16-bit formats are paired with these two alone; R5G6B5 to X8R8G8B8, for instance, goes
    // through a run-time plan.
    addPairs(t, FormatList<F::A8R8G8B8, F::A8B8G8R8>{}, SixteenBitFormats{});
    return t;
}();

RowConverter fixedConverter(SurfaceFormat dst, SurfaceFormat src) {
    // Must precede the lookup, since many types are larger than the table.
    if (dst.type() >= FIXED_RANGE || src.type() >= FIXED_RANGE) return nullptr;
    return FIXED_CONVERTERS[dst.type()][src.type()];
}

} // namespace

unsigned SurfaceFormat::bitsPerPixel() const {
    return info(*this).bits;
}

bool SurfaceFormat::hasAlpha() const {
    return info(*this).alpha;
}

const char* SurfaceFormat::toString() const {
    return info(*this).name;
}

uint64_t SurfaceFormat::getImageSize(unsigned width, unsigned height) const {
    // Widened before multiplying, so large dimensions do not overflow 32 bits.
    uint64_t w = width, h = height;
    switch (m_type) {
    case DXT1:
        // DXT stores whole 4x4 blocks, so partial ones count in full: 5x5 pixels need 2 * 2
        // blocks, 32 bytes in DXT1.
        return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    case DXT3:
    case DXT5:
        return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    case RGB_PVRTC_GL_2BPP:
    case RGBA_PVRTC_GL_2BPP:
        // Small images are charged at a minimum size, 16x8 here and 8x8 at 4 bits per pixel, where
        // a 4x4 image thus takes 32 bytes.
        return std::max<uint64_t>(w, 16) * std::max<uint64_t>(h, 8) * 2 / 8;
    case RGB_PVRTC_GL_4BPP:
    case RGBA_PVRTC_GL_4BPP:
        return std::max<uint64_t>(w, 8) * std::max<uint64_t>(h, 8) * 4 / 8;
    case ETC1_RGB_4BPP:
        return std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4) * 4 / 8;
    default:
        return w * h * bitsPerPixel() / 8;
    }
}

void SurfaceFormat::copyPixels(void* dst, SurfaceFormat dstPaletteFormat, const void* dstPalette,
                               SurfaceFormat sourceFormat, const void* src, SurfaceFormat srcPaletteFormat,
                               const void* srcPalette, size_t count) const {
    // Palettes are ignored here: indices are copied unchanged even if the two palettes differ.
    if (*this == sourceFormat) {
        // Rounded up, so the last pixel of an odd-length "P4" run is not lost. No bytes (no pixels, or
        // a format without any) may come with null pointers, which memcpy must not see.
        const uint64_t bytes = (uint64_t(count) * bitsPerPixel() + 7) / 8;
        if (bytes) std::memcpy(dst, src, bytes);
        return;
    }
    // Leaves the destination untouched. Compressed sources are handled by copyRect, which knows
    // the dimensions a decoder needs.
    if (isCompressed(*this) || isCompressed(sourceFormat)) return;
    if (RowConverter row = fixedConverter(*this, sourceFormat)) {
        row(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), count);
        return;
    }
    MaskPlan plan;
    if (makeMaskPlan(m_type, sourceFormat.type(), plan)) {
        // Plain mask formats have 8 to 32 bits, which keeps both indices between 0 and 3.
        MASK_CONVERTERS[info(sourceFormat).bits / 8 - 1][bitsPerPixel() / 8 - 1](
            plan, static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), count);
        return;
    }
    // Left for this route are palettes, float formats, destinations with overlapping channels and
    // formats without masks. The source is told whether the sink wants floats so that it fills the
    // matching half of Pixel.
    PixelSource in(sourceFormat, srcPaletteFormat, srcPalette, src, isFloat(*this));
    PixelSink out(*this, dstPaletteFormat, dstPalette, dst);
    Pixel p;
    for (size_t i = 0; i < count; ++i) {
        in.read(p);
        out.write(p);
    }
}

void SurfaceFormat::copyRect(void* dst, size_t dstPitch, SurfaceFormat dstPaletteFormat,
                             const void* dstPalette, SurfaceFormat sourceFormat, const void* src,
                             size_t srcPitch, SurfaceFormat srcPaletteFormat, const void* srcPalette,
                             unsigned width, unsigned height) const {
    // Compressed data has no independent pixel rows, so it cannot go through the loop below.
    // Between two compressed formats nothing is written, even when they are the same.
    if (isCompressed(sourceFormat)) {
        if (isCompressed(*this)) return;
        img::detail::decodeCompressed(*this, dst, dstPitch, dstPaletteFormat, dstPalette, sourceFormat, src,
                                      srcPitch, width, height);
        return;
    }
    // An empty rectangle may come with null buffers, which no row offset may touch.
    if (width == 0 || height == 0) return;
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    // Each row starts afresh on a byte boundary, so an odd width in P4 does not shift the next row
    // by a nibble. The offset is computed as size_t to keep large surfaces from overflowing.
    for (unsigned y = 0; y < height; ++y)
        copyPixels(d + size_t(y) * dstPitch, dstPaletteFormat, dstPalette, sourceFormat,
                   s + size_t(y) * srcPitch, srcPaletteFormat, srcPalette, width);
}
