#pragma once

#include "img/SurfaceFormat.h"
#include "io/FileFormat.h"
#include "io/InputStream.h"
#include "lang/Object.h"
#include "lang/Optional.h"
#include "lang/Ptr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace img {

namespace detail {
class ImageReader;
}

// Reads the surfaces of a BMP, TGA, JPEG, PNG, PVR or WebP stream one after the other, each converted
// into the format, row pitch and palette the caller asks for.
class ImageReader : public lang::Object {
public:
    // Parses the header at once; throws io::IOException for other formats and for bad headers.
    ImageReader(const lang::Ptr<io::InputStream>& stream, io::FileFormat format);
    ~ImageReader() override;

    unsigned getWidth() const;
    unsigned getHeight() const;
    SurfaceFormat getSurfaceFormat() const;
    unsigned getMipLevelCount() const;
    uint64_t getSurfaceSize(SurfaceFormat format, lang::Optional<size_t> pitch = {}) const;

    // Reads the next surface into buffer, which must hold getSurfaceSize(format, pitch) bytes (and, for
    // an odd-width "P4" surface, the half byte its last row adds); a smaller buffer or a pitch
    // shorter than a row throws io::IOException.
    void readSurface(void* buffer, size_t size, SurfaceFormat format, lang::Optional<size_t> pitch = {},
                     const void* palette = nullptr, SurfaceFormat paletteFormat = SurfaceFormat());
    void readSurface(std::vector<uint8_t>& pixels, SurfaceFormat format, lang::Optional<size_t> pitch = {},
                     const void* palette = nullptr, SurfaceFormat paletteFormat = SurfaceFormat());
    void readSurface(std::vector<uint32_t>& pixels, SurfaceFormat format, lang::Optional<size_t> pitch = {},
                     const void* palette = nullptr, SurfaceFormat paletteFormat = SurfaceFormat());

    // Images wider or taller than this are refused as they are opened (16384 unless set).
    static unsigned getMaxDimension();
    static void setMaxDimension(unsigned pixels);

private:
    // Bytes that reading the next surface writes: the surface size, or more for odd-width "P4" rows.
    uint64_t bufferSize(SurfaceFormat format, lang::Optional<size_t> pitch) const;
    static uint64_t writtenRowBytes(SurfaceFormat format, unsigned width);

    std::unique_ptr<detail::ImageReader> m_reader;
    unsigned m_surface = 0;
};

} // namespace img
