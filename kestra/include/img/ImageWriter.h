#pragma once

#include "img/SurfaceFormat.h"
#include "io/FileFormat.h"
#include "io/OutputStream.h"

namespace img {

// Encodes pixels as JPEG (quality 100), PNG, lossy WebP or raw bytes.
class ImageWriter {
public:
    // Rows of pixels lie sourceFormat.getImageSize(width, 1) bytes apart. Other formats throw
    // io::IOException.
    static void write(io::OutputStream& stream, io::FileFormat format, const void* pixels, unsigned width,
                      unsigned height, SurfaceFormat sourceFormat);

    // The source format must be "R8G8B8", "B8G8R8", "A8R8G8B8" or "A8B8G8R8", else lang::Exception.
    // An encoder failure is logged and writes nothing.
    static void writeWebP(io::OutputStream& stream, const void* pixels, unsigned width, unsigned height,
                          SurfaceFormat sourceFormat, bool lossless, float quality);
};

} // namespace img
