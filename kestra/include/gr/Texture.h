#pragma once

#include "gr/BaseTexture.h"
#include "gr/Rect.h"

#include <cstddef>
#include <string>

namespace gr {

// A 2D texture with mip levels.
class Texture : public BaseTexture {
public:
    Texture() : BaseTexture(CLASSID_TEXTURE) {}

    // Writes a width x height rectangle of pixels in format at (x, y) of a mip level; pitch is the
    // byte length of one source row.
    virtual void upload(int x, int y, const void* pixels, size_t pitch, int level, int width, int height,
                        SurfaceFormat format) = 0;
    // (0, 0, width, height).
    virtual Rect getSize() const { return Rect(0, 0, getWidth(), getHeight()); }
    // Copies a level back from the GPU into pixels of format, rows pitch bytes apart.
    virtual void readback(void* pixels, size_t pitch, SurfaceFormat format, int level) = 0;
    // The path the texture was loaded from.
    virtual const std::string& getName() const = 0;
    virtual void setName(const std::string& name) = 0;
};

} // namespace gr
