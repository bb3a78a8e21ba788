#pragma once

#include "ImageReader.h"

namespace img::detail {

class ImageReader_tga : public ImageReader {
public:
    explicit ImageReader_tga(const lang::Ptr<io::InputStream>& stream);

    void readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                     lang::Optional<size_t> pitch, const void* palette, SurfaceFormat paletteFormat) override;

private:
    void readRunLengthRow(uint8_t* row);

    int64_t m_dataPosition = 0;
    unsigned m_pixelSize = 0;
    bool m_bottomUp = true;
    bool m_runLength = false;
};

} // namespace img::detail
