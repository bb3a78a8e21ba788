/*
 * Decodes images through a format-specific reader that is picked at construction. A surface index
 * is shared by the size queries and the reads: a successful read moves it on by one, so width,
 * height and surface size afterwards describe the next surface. The vector overloads size their
 * storage with bufferSize and hand over to the raw-buffer overload, which checks pitch and
 * capacity before the decoder is called.
 */
#include "img/ImageReader.h"

#include "detail/ImageReader_bmp.h"
#include "detail/ImageReader_jpg.h"
#include "detail/ImageReader_png.h"
#include "detail/ImageReader_pvr.h"
#include "detail/ImageReader_tga.h"
#include "detail/ImageReader_webp.h"
#include "io/IOException.h"
#include "lang/Format.h"

#include <algorithm>
#include <atomic>

namespace img {
namespace {

// Relaxed ordering is enough for this limit, since the value stands alone and publishes no other
// data.
std::atomic<unsigned> maxDimension{16384};

std::unique_ptr<detail::ImageReader> createReader(const lang::Ptr<io::InputStream>& stream,
                                                  io::FileFormat format) {
    switch (format) {
    case io::FILEFORMAT_BMP:
        return std::make_unique<detail::ImageReader_bmp>(stream);
    case io::FILEFORMAT_TGA:
        return std::make_unique<detail::ImageReader_tga>(stream);
    case io::FILEFORMAT_JPG:
        return std::make_unique<detail::ImageReader_jpg>(stream);
    case io::FILEFORMAT_PNG:
        return std::make_unique<detail::ImageReader_png>(stream);
    case io::FILEFORMAT_PVR:
        return std::make_unique<detail::ImageReader_pvr>(stream);
    case io::FILEFORMAT_WEBP:
        return std::make_unique<detail::ImageReader_webp>(stream);
    default:
        throw io::IOException(lang::Format("Unsupported image file format while reading {0}",
                                           stream ? stream->toString() : ""));
    }
}

} // namespace

ImageReader::ImageReader(const lang::Ptr<io::InputStream>& stream, io::FileFormat format)
    : m_reader(createReader(stream, format)) {}

ImageReader::~ImageReader() = default;

unsigned ImageReader::getWidth() const {
    return m_reader->getWidth(m_surface);
}

unsigned ImageReader::getHeight() const {
    return m_reader->getHeight(m_surface);
}

SurfaceFormat ImageReader::getSurfaceFormat() const {
    return m_reader->getSurfaceFormat();
}

unsigned ImageReader::getMipLevelCount() const {
    return m_reader->getMipLevelCount();
}

uint64_t ImageReader::getSurfaceSize(SurfaceFormat format, lang::Optional<size_t> pitch) const {
    return m_reader->getSurfaceSize(format, m_surface, pitch);
}

void ImageReader::readSurface(void* buffer, size_t size, SurfaceFormat format, lang::Optional<size_t> pitch,
                              const void* palette, SurfaceFormat paletteFormat) {
    // Block formats are recognised by their place in the enum, so the values from DXT1 to
    // ETC1_RGB_4BPP must stay contiguous. They skip the pitch check because a row of blocks is not
    // a row of pixels.
    const bool compressed =
        format.type() >= SurfaceFormat::DXT1 && format.type() <= SurfaceFormat::ETC1_RGB_4BPP;
    const uint64_t row = writtenRowBytes(format, getWidth());
    if (pitch && !compressed && *pitch < row)
        throw io::IOException(lang::Format("Pitch of {0} bytes is smaller than a row of {1} bytes",
                                           double(*pitch), double(row)));
    const uint64_t needed = bufferSize(format, pitch);
    if (size < needed)
        throw io::IOException(lang::Format("Buffer of {0} bytes is too small for a surface of {1} bytes",
                                           double(size), double(needed)));
    m_reader->readSurface(buffer, size, m_surface, format, pitch, palette, paletteFormat);
    // Reached only when the read did not throw, so after a failure the index still names the same
    // surface.
    ++m_surface;
}

void ImageReader::readSurface(std::vector<uint8_t>& pixels, SurfaceFormat format,
                              lang::Optional<size_t> pitch, const void* palette,
                              SurfaceFormat paletteFormat) {
    pixels.resize(size_t(bufferSize(format, pitch)));
    readSurface(pixels.data(), pixels.size(), format, pitch, palette, paletteFormat);
}

void ImageReader::readSurface(std::vector<uint32_t>& pixels, SurfaceFormat format,
                              lang::Optional<size_t> pitch, const void* palette,
                              SurfaceFormat paletteFormat) {
    // Rounds up to whole 32-bit elements: 11 bytes take (11 + 3) / 4 = 3 elements, or 12 bytes.
    pixels.resize(size_t((bufferSize(format, pitch) + 3) / 4));
    readSurface(pixels.data(), pixels.size() * 4, format, pitch, palette, paletteFormat);
}

uint64_t ImageReader::bufferSize(SurfaceFormat format, lang::Optional<size_t> pitch) const {
    const uint64_t surface = getSurfaceSize(format, pitch);
    if (format.type() >= SurfaceFormat::DXT1 && format.type() <= SurfaceFormat::ETC1_RGB_4BPP) return surface;
    // The last row of an odd-width "P4" surface reaches one byte past its rounded-down size.
    const unsigned height = getHeight();
    // Rows before the last span a full pitch, the last only its written bytes: three rows of 5
    // pixels at 4 bits with a pitch of 4 need 2 * 4 + 3 = 11 bytes. A height of zero is tested
    // first because height - 1 would wrap around.
    const uint64_t last = height
                              ? uint64_t(height - 1) * (pitch ? *pitch : format.getImageSize(getWidth(), 1)) +
                                    writtenRowBytes(format, getWidth())
                              : 0;
    return std::max(surface, last);
}

uint64_t ImageReader::writtenRowBytes(SurfaceFormat format, unsigned width) {
    // Rounds a partial byte up: 5 pixels at 4 bits are 20 bits, so (20 + 7) / 8 = 3 bytes. The
    // width is widened to 64 bits first to keep the product from wrapping.
    return (uint64_t(width) * format.bitsPerPixel() + 7) / 8;
}

unsigned ImageReader::getMaxDimension() {
    return maxDimension.load(std::memory_order_relaxed);
}

void ImageReader::setMaxDimension(unsigned pixels) {
    maxDimension.store(pixels, std::memory_order_relaxed);
}

} // namespace img
