#pragma once

#include "ImageReader.h"

namespace img::detail {

// WebP through libwebp; the file is kept in memory and decoded anew on every read.
class ImageReader_webp : public ImageReader {
public:
    explicit ImageReader_webp(const lang::Ptr<io::InputStream>& stream);

    void readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                     lang::Optional<size_t> pitch, const void* palette, SurfaceFormat paletteFormat) override;

private:
    void decode(int mode, uint8_t* out, size_t size, size_t stride);

    std::vector<uint8_t> m_data;
};

} // namespace img::detail
