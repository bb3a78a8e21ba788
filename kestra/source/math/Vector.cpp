/*
 * Divides a 2D vector by its length, returning zero when that length is below FLT_MIN.
 */
#include "math/Vector.h"

#include <cfloat>
#include <cmath>

namespace math {

float2 normalize(const float2& v) {
    const float length = std::sqrt(std::fma(v.x, v.x, v.y * v.y));
    if (length < FLT_MIN) return float2(0, 0);
    return float2(v.x / length, v.y / length);
}

} // namespace math
