#pragma once

#include "io/InputStream.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace img {

// A decoded picture in "A8R8G8B8", rows top to bottom, back to back.
class Image : public lang::Object {
public:
    // Reads the first surface of any image file the readers know; their exceptions pass.
    explicit Image(const lang::Ptr<io::InputStream>& stream);

    // Writes the picture to path in the format of its extension (JPEG, PNG, WebP or raw).
    void save(const std::string& path) const;

    unsigned getWidth() const { return m_width; }
    unsigned getHeight() const { return m_height; }
    const std::vector<uint32_t>& getPixels() const { return m_pixels; }

private:
    std::vector<uint32_t> m_pixels;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

} // namespace img
