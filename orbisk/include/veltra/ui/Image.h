#pragma once

#include "veltra/ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nbx::ui {

// Decoded pixels held in memory (a downloaded picture): rows of R, G, B, A bytes, top row first.
struct Bitmap {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgba;
};

// A bundle image by name ("ui/images/<name>.png"), stretched over its frame keeping its caps: the
// left cap and top cap are kept as they are, one column and one row after them stretch, and the rest
// are kept too. An image that cannot be loaded draws as a flat shape of the fallback colour. An image
// with a bitmap draws those pixels stretched over its frame instead, and has no name.
struct Image {
    std::string name;
    double leftCap = 0;
    double topCap = 0;
    Color fallback = Color::grey();
    // The artwork's size in points, for sizing to fit: what the flat stand-in takes when it is missing.
    Size size;
    std::shared_ptr<const Bitmap> bitmap = nullptr;

    // The pixels as an image whose size in points is theirs over the screen's scale.
    static Image fromBitmap(std::shared_ptr<const Bitmap> pixels, double scale);

    bool empty() const { return name.empty() && !bitmap; }
    bool operator==(const Image&) const = default;
};

} // namespace nbx::ui
