/*
 * Declares the PNG reader, which keeps libpng's state alive between the constructor and
 * readSurface.
 */
#pragma once

#include "ImageReader.h"

#include <memory>

namespace img::detail {

// PNG through libpng, up to 8 bits per sample.
class ImageReader_png : public ImageReader {
public:
    explicit ImageReader_png(const lang::Ptr<io::InputStream>& stream);
    ~ImageReader_png() override;

    void readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                     lang::Optional<size_t> pitch, const void* palette, SurfaceFormat paletteFormat) override;

    // Only declared here, so png.h stays out of this header.
    struct Decoder;

private:
    std::unique_ptr<Decoder> m_decoder;
    // Bytes in one decoded row of the native format, without padding.
    size_t m_rowSize = 0;
};

} // namespace img::detail
