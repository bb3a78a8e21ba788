#pragma once

#include "veltra/ui/Geometry.h"

#include <string>

namespace nbx::ui {

// A bundle image by name ("ui/images/<name>.png"), stretched over its frame keeping its caps: the
// left cap and top cap are kept as they are, one column and one row after them stretch, and the rest
// are kept too. An image that cannot be loaded draws as a flat shape of the fallback colour.
struct Image {
    std::string name;
    double leftCap = 0;
    double topCap = 0;
    Color fallback = Color::grey();
    // The artwork's size in points, for sizing to fit: what the flat stand-in takes when it is missing.
    Size size;

    bool empty() const { return name.empty(); }
    bool operator==(const Image&) const = default;
};

} // namespace nbx::ui
