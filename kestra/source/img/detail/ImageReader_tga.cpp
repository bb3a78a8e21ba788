#include "ImageReader_tga.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <algorithm>
#include <cstring>

namespace img::detail {

ImageReader_tga::ImageReader_tga(const lang::Ptr<io::InputStream>& stream) : ImageReader(stream) {
    const std::string name = m_stream->toString();
    uint8_t h[18];
    readExact(h, sizeof h);
    const unsigned idLength = h[0], colorMapType = h[1], imageType = h[2];
    const unsigned mapFirst = h[3] | h[4] << 8, mapLength = h[5] | h[6] << 8, mapEntryBits = h[7];
    const unsigned depth = h[16], descriptor = h[17];
    m_width = h[12] | h[13] << 8;
    m_height = h[14] | h[15] << 8;

    if (colorMapType >= 2 || depth % 8 != 0 || descriptor >= 64)
        throw io::IOException(lang::Format("Invalid bits per pixel in {0}", name));
    m_runLength = imageType > 8;
    if (imageType >= 9 && depth == 0)
        throw io::IOException(lang::Format("RLE Targa ({0}) not supported with 4-bit images", name));
    checkDimensions();
    m_stream->skip(idLength);

    if (mapLength != 0) {
        if (mapLength > 256 || mapFirst != 0)
            throw io::IOException(lang::Format("Invalid color map length in {0}", name));
        m_palette = readPalette(mapEntryBits / 8, mapLength);
        m_paletteFormat = SurfaceFormat::X8B8G8R8;
    } else if (colorMapType == 1) {
        throw io::IOException(lang::Format("Invalid color map type in {0}", name));
    }

    m_pixelSize = (depth + 7) / 8;
    m_bottomUp = !(descriptor & 32);
    switch (depth) {
    // Without a colour map the bytes of an 8-bit picture are grey levels.
    case 8:
        m_format = m_palette.empty() ? SurfaceFormat::L8 : SurfaceFormat::P8;
        break;
    case 16:
        m_format = SurfaceFormat::R5G5B5;
        break;
    case 24:
        m_format = SurfaceFormat::R8G8B8;
        break;
    case 32:
        m_format = SurfaceFormat::A8R8G8B8;
        break;
    default:
        break;
    }
    m_dataPosition = m_stream->tell();
}

void ImageReader_tga::readRunLengthRow(uint8_t* row) {
    const size_t p = m_pixelSize;
    uint8_t pixel[32];
    for (uint32_t x = 0; x < m_width;) {
        uint8_t header;
        readExact(&header, 1);
        const uint32_t n = (header & 127u) + 1;
        const uint32_t fit = std::min(n, m_width - x);
        if (header & 128) {
            readExact(pixel, p);
            for (uint32_t i = 0; i < fit; ++i)
                std::memcpy(row + (x + i) * p, pixel, p);
        } else {
            readExact(row + x * p, fit * p);
            // Pixels of a raw packet that pass the end of the row are read and dropped.
            for (uint32_t i = fit; i < n; ++i)
                readExact(pixel, p);
        }
        x += fit;
    }
}

void ImageReader_tga::readSurface(void* buffer, size_t, unsigned, SurfaceFormat format,
                                  lang::Optional<size_t> pitch, const void* palette,
                                  SurfaceFormat paletteFormat) {
    seekTo(m_dataPosition);
    const size_t rowSize = size_t(m_pixelSize) * m_width;
    convertRows(
        rowSize, m_bottomUp,
        [&](uint8_t* row) {
            if (m_runLength)
                readRunLengthRow(row);
            else
                readExact(row, rowSize);
        },
        buffer, format, pitch, palette, paletteFormat);
}

} // namespace img::detail
