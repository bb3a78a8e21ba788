/*
 * Parses the BMP headers and colour table in the constructor and records where the pixel rows
 * start and how long they are with padding. readSurface seeks to that start and lets convertRows
 * pull the rows, so a picture can be read repeatedly if the stream can seek. Header fields are put
 * together byte by byte as little-endian values, which makes them independent of the host's byte
 * order and alignment.
 */
#include "ImageReader_bmp.h"

#include "io/IOException.h"
#include "lang/Format.h"

namespace img::detail {
namespace {

// The bytes 0x42, 0x4D give 0x4D42, which is 19778, the id the constructor asks for.
uint32_t le16(const uint8_t* p) {
    return p[0] | uint32_t(p[1]) << 8;
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

} // namespace

ImageReader_bmp::ImageReader_bmp(const lang::Ptr<io::InputStream>& stream) : ImageReader(stream) {
    const std::string name = m_stream->toString();
    auto corrupted = [&](const char* what) { return io::IOException(lang::Format(what, name)); };
    auto corrupted1 = [&](const char* what, double value) {
        return io::IOException(lang::Format(what, name, value));
    };

    uint8_t fileHeader[14];
    readExact(fileHeader, sizeof fileHeader);
    if (le16(fileHeader) != 19778) throw corrupted("BMP {0} header corrupted, id invalid");
    const uint32_t dataOffset = le32(fileHeader + 10);

    uint8_t info[64] = {};
    readExact(info, 4);
    const uint32_t headerSize = le32(info);
    // The upper bound keeps the next read inside info, the lower one keeps headerSize - 4 from
    // wrapping around. Of the sizes in between, only 12, 40 and 64 get through the branches below.
    if (headerSize < 12 || headerSize > 64) throw corrupted("BMP {0} header corrupted, header wrong size");
    readExact(info + 4, headerSize - 4);

    unsigned bits;
    unsigned entrySize = 0, entries = 0;
    if (headerSize == 12) {
        m_width = le16(info + 4);
        m_height = le16(info + 6);
        bits = le16(info + 10);
        if (bits == 8) {
            entrySize = 3;
            entries = 256;
        } else if (bits != 24) {
            throw corrupted1("BMP {0} header corrupted, invalid bits per pixel ({1})", bits);
        }
    } else if (headerSize == 40 || headerSize == 64) {
        const int32_t width = int32_t(le32(info + 4));
        const int32_t height = int32_t(le32(info + 8));
        // A negative height marks a picture stored top row first.
        m_topDown = height < 0;
        // A negative width becomes the largest unsigned value, so checkDimensions refuses it under
        // any smaller limit.
        m_width = width < 0 ? 0xFFFFFFFFu : uint32_t(width);
        // Negating in 64 bits keeps the lowest int32_t defined: -2147483648 becomes 2147483648,
        // which fits m_height.
        m_height = height < 0 ? uint32_t(-int64_t(height)) : uint32_t(height);
        const unsigned planes = le16(info + 12);
        bits = le16(info + 14);
        const uint32_t compression = le32(info + 16);
        const uint32_t colorsUsed = le32(info + 32);
        if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw corrupted1("BMP {0} header corrupted, invalid bits per pixel ({1})", bits);
        if (planes != 1) throw corrupted1("BMP {0} header corrupted, invalid planes ({1})", planes);
        if (compression != 0)
            throw corrupted1("BMP {0} header corrupted, invalid compression ({1})", compression);
        if (bits <= 8) {
            entrySize = 4;
            // A count of 0 means the full table, 16 entries for 4 bits and 256 for 8. The cap
            // below is checked before readPalette allocates by this count.
            entries = colorsUsed >= 1 ? colorsUsed : 1u << bits;
            if (entries > 256)
                throw corrupted1("BMP {0} header corrupted, invalid no of used colors ({1})", entries);
        }
    } else {
        throw corrupted1("BMP {0} header corrupted, invalid compression ({1})", 0);
    }
    checkDimensions();

    if (entries) {
        m_palette = readPalette(entrySize, entries);
        m_paletteFormat = SurfaceFormat::X8B8G8R8;
    }
    // With a 40-byte header and 256 four-byte entries this is 14 + 40 + 1024 = 1078. A larger
    // dataOffset means a gap to skip; otherwise the pixels are taken to follow at once.
    const uint64_t consumed = 14 + headerSize + uint64_t(entries) * entrySize;
    if (dataOffset > consumed) m_stream->skip(dataOffset - consumed);
    m_dataPosition = m_stream->tell();

    // Bits are rounded up to bytes, then to a multiple of 4: 5 pixels of 24 bits take 15 bytes and
    // are stored in 16. The 64-bit product cannot overflow for a 32-bit width.
    m_rowSize = ((uint64_t(m_width) * bits + 7) / 8 + 3) / 4 * 4;
    switch (bits) {
    case 4:
        m_format = SurfaceFormat::P4;
        break;
    case 8:
        m_format = SurfaceFormat::P8;
        break;
    case 16:
        m_format = SurfaceFormat::R5G5B5;
        break;
    case 24:
        m_format = SurfaceFormat::R8G8B8;
        break;
    default:
        m_format = SurfaceFormat::X8R8G8B8;
        break;
    }
}

void ImageReader_bmp::readSurface(void* buffer, size_t, unsigned, SurfaceFormat format,
                                  lang::Optional<size_t> pitch, const void* palette,
                                  SurfaceFormat paletteFormat) {
    // The stream may stand anywhere after an earlier read, so each call starts from the recorded
    // position.
    seekTo(m_dataPosition);
    convertRows(
        m_rowSize, !m_topDown, [&](uint8_t* row) { readExact(row, m_rowSize); }, buffer, format, pitch,
        palette, paletteFormat);
}

} // namespace img::detail
