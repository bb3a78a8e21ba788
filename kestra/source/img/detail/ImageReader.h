#pragma once

#include "img/SurfaceFormat.h"
#include "io/InputStream.h"
#include "lang/Optional.h"
#include "lang/Ptr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace img::detail {

// A reader of one image file kind. The constructor parses the header; readSurface delivers a surface
// converted into the caller's format, pitch and palette.
class ImageReader {
public:
    explicit ImageReader(const lang::Ptr<io::InputStream>& stream) : m_stream(stream) {}
    virtual ~ImageReader() = default;

    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // The caller's buffer holds at least getSurfaceSize(format, surface, pitch) bytes.
    virtual void readSurface(void* buffer, size_t size, unsigned surface, SurfaceFormat format,
                             lang::Optional<size_t> pitch, const void* palette,
                             SurfaceFormat paletteFormat) = 0;
    virtual bool isCubeMap() const { return false; }
    virtual unsigned getMipLevelCount() const { return 1; }
    virtual unsigned getSurfaceCount() const { return 1; }
    virtual SurfaceFormat getSurfaceFormat() const { return m_format; }
    // The file's own palette, null (and UNKNOWN) when it has none.
    virtual const void* getPalette() const {
        return m_paletteFormat == SurfaceFormat() ? nullptr : m_palette.data();
    }
    virtual SurfaceFormat getPaletteFormat() const { return m_paletteFormat; }
    virtual unsigned getWidth(unsigned /*surface*/) const { return m_width; }
    virtual unsigned getHeight(unsigned /*surface*/) const { return m_height; }
    virtual uint64_t getSurfaceSize(SurfaceFormat format, unsigned surface,
                                    lang::Optional<size_t> pitch) const;

protected:
    // Reads exactly count bytes or throws "Failed to read {0} bytes from {1}".
    void readExact(void* buffer, size_t count);
    // Reads count entries of entrySize bytes, turning B, G, R (colour-table order) into R, G, B.
    // The result always has room for 256 four-byte entries, so any index of a paletted pixel is inside.
    std::vector<uint8_t> readPalette(unsigned entrySize, unsigned count);
    void seekTo(int64_t position);
    // Refuses dimensions above ImageReader::getMaxDimension().
    void checkDimensions() const;
    // Converts height rows of native pixels, each filled by readRow, into the caller's rows; bottomUp
    // files store the last row first.
    void convertRows(size_t rowSize, bool bottomUp, const std::function<void(uint8_t*)>& readRow,
                     void* buffer, SurfaceFormat format, lang::Optional<size_t> pitch, const void* palette,
                     SurfaceFormat paletteFormat);
    // Bytes between destination rows: the pitch, else one row of the destination format.
    size_t destinationPitch(SurfaceFormat format, lang::Optional<size_t> pitch) const {
        return pitch ? *pitch : size_t(format.getImageSize(m_width, 1));
    }

    lang::Ptr<io::InputStream> m_stream;
    SurfaceFormat m_format;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_palette;
    SurfaceFormat m_paletteFormat;
};

} // namespace img::detail
