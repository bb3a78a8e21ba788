/*
 * Gives the readers of the single file kinds their shared steps: exact reads, seeking, palette
 * loading, the size limit and row conversion. A derived constructor fills m_width, m_height,
 * m_format and, where the file has one, the palette; convertRows later relies on them. It pulls
 * one native row at a time through a callback and writes it in the caller's format, so it needs
 * memory for a single row only.
 */
#include "ImageReader.h"

#include "img/ImageReader.h"
#include "io/IOException.h"
#include "lang/Format.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace img::detail {

uint64_t ImageReader::getSurfaceSize(SurfaceFormat format, unsigned surface,
                                     lang::Optional<size_t> pitch) const {
    const unsigned w = getWidth(surface), h = getHeight(surface);
    // The range test needs the block-compressed types to stay contiguous in the enum; for them the
    // pitch is ignored. Otherwise 50 rows with a pitch of 512 give 25600 bytes, multiplied in 64
    // bits.
    if (format.type() >= SurfaceFormat::DXT1 && format.type() <= SurfaceFormat::ETC1_RGB_4BPP)
        return format.getImageSize(w, h);
    return uint64_t(h) * (pitch ? *pitch : format.getImageSize(w, 1));
}

void ImageReader::readExact(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // A stream may deliver less than asked, so the loop goes on until a read of 0 bytes marks the
    // end. A count of 0 reads nothing and succeeds.
    while (done < count) {
        size_t n = m_stream->read(out + done, count - done);
        if (n == 0) break;
        done += n;
    }
    if (done < count)
        throw io::IOException(lang::Format("Failed to read {0} bytes from {1}", count, m_stream->toString()));
}

std::vector<uint8_t> ImageReader::readPalette(unsigned entrySize, unsigned count) {
    std::vector<uint8_t> palette(std::max(count, 256u) * 4, 0);
    uint8_t entry[32];
    entrySize = std::min(entrySize, unsigned(sizeof entry));
    for (unsigned i = 0; i < count; ++i) {
        // Clearing makes the fourth byte of a three-byte entry 0 instead of a leftover value: file
        // bytes 10, 20, 30 become 30, 20, 10, 0.
        std::fill(std::begin(entry), std::end(entry), 0);
        readExact(entry, entrySize);
        uint8_t* p = &palette[size_t(i) * 4];
        p[0] = entry[2];
        p[1] = entry[1];
        p[2] = entry[0];
        p[3] = entry[3];
    }
    return palette;
}

void ImageReader::seekTo(int64_t position) {
    // No seek is made when the stream already stands at the position, so a first read straight
    // after the header needs no seekable stream.
    if (m_stream->tell() != position && !m_stream->seek(position, SEEK_SET))
        throw io::IOException(
            lang::Format("Failed to seek to {0} in {1}", double(position), m_stream->toString()));
}

void ImageReader::convertRows(size_t rowSize, bool bottomUp, const std::function<void(uint8_t*)>& readRow,
                              void* buffer, SurfaceFormat format, lang::Optional<size_t> pitch,
                              const void* palette, SurfaceFormat paletteFormat) {
    // An empty surface may come in a null buffer, which no row offset may touch.
    if (m_width == 0 || m_height == 0) return;
    // Rows are not converted into block-compressed formats; their rows are not one pitch apart either.
    const bool writes = format.type() < SurfaceFormat::DXT1 || format.type() > SurfaceFormat::ETC1_RGB_4BPP;
    const size_t dstPitch = destinationPitch(format, pitch);
    std::vector<uint8_t> row(rowSize);
    for (uint32_t i = 0; i < m_height; ++i) {
        // Bytes that readRow leaves untouched come out as zero, not as pixels of the previous row.
        std::fill(row.begin(), row.end(), 0);
        readRow(row.data());
        // The row has been consumed even though nothing is written; jpeg_finish_decompress, for
        // one, fails while scanlines are left unread.
        if (!writes) continue;
        const uint32_t y = bottomUp ? m_height - 1 - i : i;
        format.copyPixels(static_cast<uint8_t*>(buffer) + size_t(y) * dstPitch, paletteFormat, palette,
                          m_format, row.data(), getPaletteFormat(), getPalette(), m_width);
    }
}

void ImageReader::checkDimensions() const {
    // Zero dimensions pass here; convertRows returns early for them.
    const unsigned limit = img::ImageReader::getMaxDimension();
    if (m_width > limit || m_height > limit)
        throw io::IOException(lang::Format("Image {0} is too large ({1}x{2}, limit {3})",
                                           m_stream->toString(), std::to_string(m_width),
                                           std::to_string(m_height), std::to_string(limit)));
}

} // namespace img::detail
