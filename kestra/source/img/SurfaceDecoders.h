#pragma once

#include "img/SurfaceFormat.h"

#include <cstddef>

namespace img::detail {

// Decodes a DXT, PVRTC or ETC1 surface and converts it into an uncompressed destination format.
void decodeCompressed(SurfaceFormat dstFormat, void* dst, size_t dstPitch, SurfaceFormat dstPaletteFormat,
                      const void* dstPalette, SurfaceFormat srcFormat, const void* src, size_t srcPitch,
                      unsigned width, unsigned height);

} // namespace img::detail
