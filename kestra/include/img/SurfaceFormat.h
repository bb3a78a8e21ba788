#pragma once

#include <cstddef>
#include <cstdint>

// A pixel format: an index into a fixed table of formats. A pixel is a little-endian integer of the
// format's bit depth, channels named from the most significant bits down ("A8R8G8B8" lies in memory
// as B, G, R, A).
class SurfaceFormat {
public:
    enum SurfaceFormatType : unsigned {
        UNKNOWN,
        R8G8B8,
        B8G8R8,
        A8R8G8B8,
        X8R8G8B8,
        X8B8G8R8,
        A8B8G8R8,
        R5G6B5,
        R5G5B5,
        R6G6B6,
        P4,
        P8,
        L8,
        A8L8,
        A1R5G5B5,
        X4R4G4B4,
        A4R4G4B4,
        A4B4G4R4,
        R4G4B4A4,
        A1B5G5R5,
        R5G5B5A1,
        R3G3B2,
        R3G2B3,
        A8,
        A8R3G3B2,
        A8R3G2B3,
        DXT1,
        DXT3,
        DXT5,
        RGB_PVRTC_GL_2BPP,
        RGBA_PVRTC_GL_2BPP,
        RGB_PVRTC_GL_4BPP,
        RGBA_PVRTC_GL_4BPP,
        ETC1_RGB_4BPP,
        R16F,
        G16R16F,
        A16B16G16R16F,
        R32F,
        G32R32F,
        A32B32G32R32F,
        D32,
        D24,
        D16,
        D24S8,
        SURFACEFORMAT_COUNT
    };

    SurfaceFormat() = default;
    SurfaceFormat(unsigned value) : m_type(static_cast<SurfaceFormatType>(value)) {}

    SurfaceFormatType type() const { return m_type; }
    unsigned bitsPerPixel() const;
    bool hasAlpha() const;
    const char* toString() const;

    // Byte size of a width x height surface; for block formats a row of blocks when height is 1.
    uint64_t getImageSize(unsigned width, unsigned height) const;

    // Converts count consecutive pixels of sourceFormat into this format. Palettes are null when absent.
    void copyPixels(void* dst, SurfaceFormat dstPaletteFormat, const void* dstPalette,
                    SurfaceFormat sourceFormat, const void* src, SurfaceFormat srcPaletteFormat,
                    const void* srcPalette, size_t count) const;

    // Converts a rectangle row by row; pitches are bytes between rows (rows of blocks for DXT sources).
    // Compressed sources are decoded on the way.
    void copyRect(void* dst, size_t dstPitch, SurfaceFormat dstPaletteFormat, const void* dstPalette,
                  SurfaceFormat sourceFormat, const void* src, size_t srcPitch,
                  SurfaceFormat srcPaletteFormat, const void* srcPalette, unsigned width,
                  unsigned height) const;

    friend bool operator==(SurfaceFormat a, SurfaceFormat b) { return a.m_type == b.m_type; }

private:
    SurfaceFormatType m_type = UNKNOWN;
};
