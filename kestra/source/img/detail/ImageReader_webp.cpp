#include "ImageReader_webp.h"

#include "lang/Exception.h"
#include "lang/Format.h"

#include <webp/decode.h>

#include <algorithm>

namespace img::detail {
namespace {

// Destination formats that libwebp writes itself. Its 4444 mode packs red and green into one byte
// and blue and alpha into the other, which is not "A4B4G4R4": that goes through the converter.
int directMode(SurfaceFormat format) {
    switch (format.type()) {
    case SurfaceFormat::R8G8B8:
        return MODE_BGR;
    case SurfaceFormat::B8G8R8:
        return MODE_RGB;
    case SurfaceFormat::A8R8G8B8:
        return MODE_BGRA;
    case SurfaceFormat::A8B8G8R8:
        return MODE_RGBA;
    default:
        return -1;
    }
}

} // namespace

ImageReader_webp::ImageReader_webp(const lang::Ptr<io::InputStream>& stream) : ImageReader(stream) {
    WebPBitstreamFeatures features;
    for (;;) {
        size_t got = 0;
        if (uint64_t left = m_stream->available()) {
            size_t want = size_t(std::min<uint64_t>(left, 128));
            size_t old = m_data.size();
            m_data.resize(old + want);
            got = m_stream->read(m_data.data() + old, want);
            m_data.resize(old + got);
        }
        VP8StatusCode status = WebPGetFeatures(m_data.data(), m_data.size(), &features);
        if (status == VP8_STATUS_OK) break;
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || got == 0)
            throw lang::Exception("Loading WebP image failed");
    }
    m_width = uint32_t(features.width);
    m_height = uint32_t(features.height);
    checkDimensions();
    m_format = features.has_alpha ? SurfaceFormat::A8B8G8R8 : SurfaceFormat::B8G8R8;
}

void ImageReader_webp::decode(int mode, uint8_t* out, size_t size, size_t stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw lang::Exception("WebP decoding failed: library version mismatch");
    config.output.colorspace = WEBP_CSP_MODE(mode);
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = size;
    VP8StatusCode status = WebPDecode(m_data.data(), m_data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        throw lang::Exception(lang::Format("WebP decoding failed with status {0}", int(status)));
}

void ImageReader_webp::readSurface(void* buffer, size_t size, unsigned, SurfaceFormat format,
                                   lang::Optional<size_t> pitch, const void* palette,
                                   SurfaceFormat paletteFormat) {
    std::vector<uint8_t> rest = io::InputStream::readAll(*m_stream);
    m_data.insert(m_data.end(), rest.begin(), rest.end());
    const size_t stride = destinationPitch(format, pitch);
    const int mode = directMode(format);
    if (mode >= 0) {
        decode(mode, static_cast<uint8_t*>(buffer), size, stride);
        return;
    }
    const size_t rowSize = size_t(m_format.getImageSize(m_width, 1));
    std::vector<uint8_t> image(rowSize * m_height);
    decode(m_format.hasAlpha() ? MODE_RGBA : MODE_RGB, image.data(), image.size(), rowSize);
    format.copyRect(buffer, stride, paletteFormat, palette, m_format, image.data(), rowSize, SurfaceFormat(),
                    nullptr, m_width, m_height);
}

} // namespace img::detail
