#pragma once

#include "ImageReader.h"

#include <memory>

namespace img::detail {

// JPEG through libjpeg: grey pictures as "L8", colour as "B8G8R8" (bytes R, G, B).
class ImageReader_jpg : public ImageReader {
public:
    explicit ImageReader_jpg(const lang::Ptr<io::InputStream>& stream);
    ~ImageReader_jpg() override;

    void readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                     lang::Optional<size_t> pitch, const void* palette, SurfaceFormat paletteFormat) override;

    struct Decoder;

private:
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace img::detail
