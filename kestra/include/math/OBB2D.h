#pragma once

#include "math/Matrix.h"
#include "math/Vector.h"

namespace math {

// An oriented box in the plane: two unit axes and a centre (the columns of a 2D frame) and the half
// extents along those axes.
struct OBB2D {
    float2x3 frame{1, 0, 0, 0, 1, 0};
    float2 halfExtents{0, 0};

    OBB2D() = default;
    // The box of half extents h in the frame's own units: the frame's columns are made unit length
    // and their lengths move into the extents.
    OBB2D(const float2x3& frame, const float2& h);

    float2 getCenter() const { return {frame.m[0][2], frame.m[1][2]}; }
    float2 getAxisX() const { return {frame.m[0][0], frame.m[1][0]}; }
    float2 getAxisY() const { return {frame.m[0][1], frame.m[1][1]}; }
};

} // namespace math
