#pragma once

#include "gr/ContextObject.h"
#include "img/SurfaceFormat.h"

namespace gr {

// Something that holds pixels the GPU samples.
class BaseTexture : public ContextObject {
public:
    using ContextObject::ContextObject;

    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual SurfaceFormat getFormat() const = 0;
};

} // namespace gr
