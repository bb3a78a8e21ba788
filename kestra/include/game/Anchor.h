#pragma once

#include <cstdint>

namespace game {

// Which point of a drawn thing lands on the position given to a draw call.
struct Anchor {
    enum Vertical : int32_t { TOP = 0, VCENTER = 1, BOTTOM = 2, BASELINE = 3, VPIVOT = 4 };
    enum Horizontal : int32_t { LEFT = 0, HCENTER = 1, RIGHT = 2, HPIVOT = 3 };

    int32_t vertical = TOP;
    int32_t horizontal = LEFT;

    // Applies one name ("TOP", ..., "HPIVOT") to its half of the anchor; a null or empty text
    // changes nothing, an unknown one throws lang::Exception.
    static void parse(Anchor& anchor, const char* text);

    bool operator==(const Anchor&) const = default;
};

} // namespace game
