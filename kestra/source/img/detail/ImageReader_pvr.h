#pragma once

#include "ImageReader.h"

namespace img::detail {

class ImageReader_pvr : public ImageReader {
public:
    explicit ImageReader_pvr(const lang::Ptr<io::InputStream>& stream);

    void readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                     lang::Optional<size_t> pitch, const void* palette, SurfaceFormat paletteFormat) override;
    bool isCubeMap() const override { return m_cubeMap; }
    unsigned getMipLevelCount() const override { return m_mipCount; }
    unsigned getSurfaceCount() const override { return m_surfaceCount; }
    unsigned getWidth(unsigned surface) const override { return levelSize(m_width, surface); }
    unsigned getHeight(unsigned surface) const override { return levelSize(m_height, surface); }

private:
    void readVersion3Header();
    void readLegacyHeader(uint32_t headerSize);
    unsigned levelSize(uint32_t size, unsigned surface) const;

    int64_t m_dataPosition = 0;
    uint32_t m_mipCount = 1;
    uint32_t m_surfaceCount = 1;
    bool m_cubeMap = false;
};

} // namespace img::detail
