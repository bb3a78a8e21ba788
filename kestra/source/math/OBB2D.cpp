/*
 * Normalises the box's frame columns, moving their lengths into the half extents.
 */
#include "math/OBB2D.h"

namespace math {

OBB2D::OBB2D(const float2x3& f, const float2& h) {
    auto [unit, extents] = splitScale(f, h);
    frame = unit;
    halfExtents = extents;
}

} // namespace math
