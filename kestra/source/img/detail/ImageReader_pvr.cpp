/*
 * Reads PVR textures with either of two header layouts, told apart by the first four bytes. The
 * constructor takes size, surface counts and format from the header, mapping the file's format
 * codes through lookup tables, and records where the pixel data begins. readSurface adds up the
 * sizes of the preceding surfaces to find the one wanted. It copies the surface directly when
 * format and pitch already match, and otherwise converts it. Unknown format codes end in an
 * exception, so a constructed reader has a native format from the tables.
 */
#include "ImageReader_pvr.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <algorithm>

namespace img::detail {
namespace {

using F = SurfaceFormat;

uint32_t le32(const uint8_t* p) {
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Packs characters with the first in the lowest byte, matching what le32 reads from the file: 'P',
// 'V', 'R', 3 gives 0x03525650. Places left out are 0.
constexpr uint32_t chars(char a, char b = 0, char c = 0, char d = 0) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Packs bits per channel in the same byte order as chars: 5, 6, 5 gives 0x00050605.
constexpr uint32_t rates(uint8_t a, uint8_t b = 0, uint8_t c = 0, uint8_t d = 0) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

// Both keys are needed to identify a format: four channels of 8 bits occur with the order b, g, r,
// a and with r, g, b, a.
struct ChannelFormat {
    uint32_t rates, order;
    F::SurfaceFormatType format;
};

constexpr ChannelFormat CHANNEL_FORMATS[] = {
    {rates(8), chars('a'), F::A8},
    {rates(8), chars('l'), F::L8},
    {rates(8, 8), chars('l', 'a'), F::A8L8},
    {rates(5, 6, 5), chars('r', 'g', 'b'), F::R5G6B5},
    {rates(8, 8, 8), chars('r', 'g', 'b'), F::B8G8R8},
    {rates(5, 5, 5, 1), chars('r', 'g', 'b', 'a'), F::R5G5B5A1},
    {rates(4, 4, 4, 4), chars('r', 'g', 'b', 'a'), F::R4G4B4A4},
    {rates(8, 8, 8, 8), chars('b', 'g', 'r', 'a'), F::A8R8G8B8},
    {rates(8, 8, 8, 8), chars('r', 'g', 'b', 'a'), F::A8B8G8R8},
};

struct NumberedFormat {
    uint32_t number;
    F::SurfaceFormatType format;
};

// Numbers for the version 3 header. They are not interchangeable with those of LEGACY_FORMATS:
// ETC1_RGB_4BPP is 6 here and 54 there.
constexpr NumberedFormat COMPRESSED_FORMATS[] = {
    {0, F::RGB_PVRTC_GL_2BPP},
    {1, F::RGBA_PVRTC_GL_2BPP},
    {2, F::RGB_PVRTC_GL_4BPP},
    {3, F::RGBA_PVRTC_GL_4BPP},
    {6, F::ETC1_RGB_4BPP},
    {7, F::DXT1},
    {9, F::DXT3},
    {11, F::DXT5},
};

constexpr NumberedFormat LEGACY_FORMATS[] = {
    {16, F::R4G4B4A4},
    {17, F::R5G5B5A1},
    {18, F::A8B8G8R8},
    {19, F::R5G6B5},
    {21, F::B8G8R8},
    {22, F::L8},
    {23, F::A8L8},
    {24, F::RGB_PVRTC_GL_2BPP},
    {25, F::RGB_PVRTC_GL_4BPP},
    {26, F::A8R8G8B8},
    {32, F::DXT1},
    {34, F::DXT3},
    {36, F::DXT5},
    {54, F::ETC1_RGB_4BPP},
};

// Returns a pointer into the constant table, or null for an unknown number, which the callers turn
// into an exception.
template <size_t N> const NumberedFormat* findNumbered(const NumberedFormat (&table)[N], uint32_t number) {
    auto it = std::find_if(std::begin(table), std::end(table),
                           [&](const NumberedFormat& e) { return e.number == number; });
    return it == std::end(table) ? nullptr : it;
}

io::IOException unsupported(uint32_t number, const std::string& name) {
    return io::IOException(
        lang::Format("Unsupported surface format {0} while reading PVR texture: {1}", number, name));
}

} // namespace

ImageReader_pvr::ImageReader_pvr(const lang::Ptr<io::InputStream>& stream) : ImageReader(stream) {
    uint8_t word[4];
    readExact(word, 4);
    // The word read here belongs to the header in both layouts, so each of the two methods reads
    // the 48 bytes after it and counts its offsets from there.
    if (le32(word) == chars('P', 'V', 'R', 3))
        readVersion3Header();
    else
        readLegacyHeader(le32(word));
    checkDimensions();
    m_dataPosition = m_stream->tell();
}

void ImageReader_pvr::readVersion3Header() {
    uint8_t h[48];
    readExact(h, sizeof h);
    const uint32_t order = le32(h + 4), channelRates = le32(h + 8);
    m_height = le32(h + 20);
    m_width = le32(h + 24);
    const uint32_t surfaces = le32(h + 32), faces = le32(h + 36);
    m_mipCount = le32(h + 40);
    const uint32_t metadataSize = le32(h + 44);
    m_surfaceCount = m_mipCount * surfaces;
    m_cubeMap = faces == 6;
    // Without channel rates, order holds the number of a compressed format; otherwise it holds the
    // channel letters.
    if (channelRates == 0) {
        const NumberedFormat* f = findNumbered(COMPRESSED_FORMATS, order);
        if (!f) throw unsupported(order, m_stream->toString());
        m_format = f->format;
    } else {
        auto it =
            std::find_if(std::begin(CHANNEL_FORMATS), std::end(CHANNEL_FORMATS),
                         [&](const ChannelFormat& e) { return e.rates == channelRates && e.order == order; });
        if (it == std::end(CHANNEL_FORMATS))
            throw io::IOException(
                lang::Format("Unsupported surface format (rates {0,x}, order {1,x}) while reading "
                             "PVR texture: {2}",
                             channelRates, order, m_stream->toString()));
        m_format = it->format;
    }
    // Has to happen before the constructor takes the stream position, or the metadata would be
    // read as pixels.
    m_stream->skip(metadataSize);
}

// Takes the format from the low byte of the flags and the cube map and alpha marks from higher
// bits. The step from an RGB to an RGBA type by adding one needs the two to be neighbours in the
// enum.
void ImageReader_pvr::readLegacyHeader(uint32_t) {
    // Always the 52-byte layout: the rest of the header is never read into more room than it has.
    uint8_t h[48];
    readExact(h, sizeof h);
    m_height = le32(h);
    m_width = le32(h + 4);
    // The stored value leaves out the base level, so 0 means a single level.
    m_mipCount = le32(h + 8) + 1;
    const uint32_t flags = le32(h + 12);
    m_surfaceCount = m_mipCount * le32(h + 44);
    m_cubeMap = flags & 4096;
    const NumberedFormat* f = findNumbered(LEGACY_FORMATS, flags & 0xFF);
    if (!f) throw unsupported(flags & 0xFF, m_stream->toString());
    m_format = f->format;
    // The alpha flag picks the RGBA variant of the PVRTC formats.
    if ((flags & 32768) && (m_format == F::RGB_PVRTC_GL_2BPP || m_format == F::RGB_PVRTC_GL_4BPP))
        m_format = m_format.type() + 1;
}

// Halves size once per mip level, with surfaces numbered level by level. With 12 surfaces in 3
// levels there are 4 per level, so surface 5 is on level 1 and a size of 256 becomes 128. Zero
// counts leave the level at 0, which also avoids a division by zero.
unsigned ImageReader_pvr::levelSize(uint32_t size, unsigned surface) const {
    unsigned level = 0;
    if (m_surfaceCount != 0 && m_mipCount != 0) {
        const unsigned perLevel = m_surfaceCount / m_mipCount;
        level = perLevel ? surface / perLevel : 0;
    }
    // Shifting a 32-bit value by 32 or more is undefined, so such levels get 1 directly, the
    // smallest size returned.
    return level >= 32 ? 1u : std::max(1u, size >> level);
}

void ImageReader_pvr::readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                                  lang::Optional<size_t> pitch, const void* palette,
                                  SurfaceFormat paletteFormat) {
    uint64_t offset = 0;
    // Surfaces lie one after another without row padding, so preceding sizes of 256 and 64 bytes
    // put surface 2 at offset 320. The sum is kept in 64 bits.
    for (unsigned i = 0; i < surface; ++i)
        offset += getSurfaceSize(m_format, i, {});
    seekTo(m_dataPosition + int64_t(offset));

    const bool compressed = m_format.type() >= F::DXT1 && m_format.type() <= F::ETC1_RGB_4BPP;
    const unsigned w = getWidth(surface), h = getHeight(surface);
    const size_t nativeRow = size_t(m_format.getImageSize(w, 1));
    const size_t surfaceSize = size_t(getSurfaceSize(m_format, surface, {}));
    // A compressed surface has no pixel rows to space out, so the pitch matters only for the other
    // formats.
    if (format == m_format && (compressed || !pitch || *pitch == nativeRow)) {
        // Limited by the caller's size, so a smaller buffer gets just the beginning of the
        // surface.
        readExact(buffer, std::min(size, surfaceSize));
        return;
    }
    const size_t dstPitch = pitch ? *pitch : size_t(format.getImageSize(w, 1));
    auto* dst = static_cast<uint8_t*>(buffer);
    if (compressed) {
        // Compressed blocks span several pixel rows, so the whole surface is loaded before
        // conversion.
        std::vector<uint8_t> data(surfaceSize);
        readExact(data.data(), data.size());
        // The native palette arguments stay empty because none of the format tables contains a
        // paletted format.
        format.copyRect(dst, dstPitch, paletteFormat, palette, m_format, data.data(), nativeRow, F(), nullptr,
                        w, h);
        return;
    }
    std::vector<uint8_t> row(nativeRow);
    for (unsigned y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        readExact(row.data(), row.size());
        // Converts a rectangle one row high, so just one native row is in memory at a time.
        format.copyRect(dst + size_t(y) * dstPitch, dstPitch, paletteFormat, palette, m_format, row.data(),
                        nativeRow, F(), nullptr, w, 1);
    }
}

} // namespace img::detail
