/*
 * Applies and composes transforms kept as 3x4 matrices, with shorter arithmetic for flat ones,
 * whose is3D is 0. In mul the inner transform acts first, then the outer.
 */
#include "math/Transform.h"

namespace math {

Transform Transform::flat(float m00, float m01, float m10, float m11, float tx, float ty) {
    return Transform(float3x4(m00, m01, 0, tx, m10, m11, 0, ty, 0, 0, 1, 0), 0);
}

float3 Transform::apply(float x, float y) const {
    const auto& m = matrix.m;
    if (is3D) return mul(matrix, float3(x, y, 0));
    // A flat matrix needs only its x and y rows: scale 2 with translation (5, 0) takes (1, 1) to
    // (7, 2, 0).
    return {m[0][0] * x + m[0][1] * y + m[0][3], m[1][0] * x + m[1][1] * y + m[1][3], 0};
}

Transform mul(const Transform& outer, const Transform& inner) {
    const auto& p = outer.matrix.m;
    const auto& q = inner.matrix.m;
    if (!inner.is3D) {
        return Transform::flat(p[0][0] * q[0][0] + p[0][1] * q[1][0], p[0][0] * q[0][1] + p[0][1] * q[1][1],
                               p[1][0] * q[0][0] + p[1][1] * q[1][0], p[1][0] * q[0][1] + p[1][1] * q[1][1],
                               p[0][0] * q[0][3] + p[0][1] * q[1][3] + p[0][3],
                               p[1][0] * q[0][3] + p[1][1] * q[1][3] + p[1][3]);
    }
    if (outer.is3D) return Transform(mul(outer.matrix, inner.matrix), 1);
    // A flat outer transform leaves the inner one's depth row as it is.
    Transform r(inner.matrix, 1);
    // Column 2 of a flat outer matrix is zero in these rows, so the inner depth row adds nothing
    // here.
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j)
            r.matrix.m[i][j] = p[i][0] * q[0][j] + p[i][1] * q[1][j];
        r.matrix.m[i][3] = p[i][0] * q[0][3] + p[i][1] * q[1][3] + p[i][3];
    }
    return r;
}

} // namespace math
