/*
 * Declares the BMP reader, whose fields carry the row layout from the constructor to readSurface.
 */
#pragma once

#include "ImageReader.h"

namespace img::detail {

class ImageReader_bmp : public ImageReader {
public:
    explicit ImageReader_bmp(const lang::Ptr<io::InputStream>& stream);

    void readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                     lang::Optional<size_t> pitch, const void* palette, SurfaceFormat paletteFormat) override;

private:
    int64_t m_dataPosition = 0;
    // Stored bytes per row, including the padding to a multiple of 4.
    uint64_t m_rowSize = 0;
    bool m_topDown = false;
};

} // namespace img::detail
