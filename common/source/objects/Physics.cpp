#include "objects/Physics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace physics {

std::unique_ptr<b2World> createWorld(float gravityX, float gravityY, bool allowSleeping) {
    auto world = std::make_unique<b2World>(b2Vec2(gravityX, gravityY));
    world->SetAllowSleeping(allowSleeping);
    return world;
}

std::string checkPolygon(const std::vector<b2Vec2>& points) {
    const size_t n = points.size();
    if (n < 3 || n > MAX_POLYGON_VERTICES) return "needs 3 to 8 vertices, has " + std::to_string(n);
    for (const b2Vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return "has a vertex that is not a finite number";
        // Box2D's hull and mass sums overflow long before a float does.
        if (std::fabs(p.x) > MAX_COORDINATE || std::fabs(p.y) > MAX_COORDINATE)
            return "has a vertex out of range";
    }
    // Box2D welds points closer than half the linear slop; the outline would lose a corner.
    const float weld = 0.5f * b2_linearSlop;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (b2DistanceSquared(points[i], points[j]) < weld * weld) return "has coincident vertices";
    // Every point strictly left of every edge it is not on: convex, counter-clockwise, no three in a line
    // and no outline that winds twice.
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2& a = points[i];
        const b2Vec2 edge = points[(i + 1) % n] - a;
        for (size_t k = 0; k < n; ++k)
            if (k != i && k != (i + 1) % n && b2Cross(edge, points[k] - a) <= b2_epsilon)
                return "is not convex and counter-clockwise";
    }
    // Box2D asserts on outlines without area, and on a rotational inertia that its float sums cancel
    // to nothing: that of a small outline far from the body's origin.
    double area = 0, cx = 0, cy = 0, moment = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x0 = points[i].x, y0 = points[i].y;
        const double x1 = points[(i + 1) % n].x, y1 = points[(i + 1) % n].y;
        const double cross = x0 * y1 - x1 * y0;
        area += cross / 2;
        cx += (x0 + x1) * cross / 6;
        cy += (y0 + y1) * cross / 6;
        moment += (x0 * x0 + x0 * x1 + x1 * x1 + y0 * y0 + y0 * y1 + y1 * y1) * cross / 12;
    }
    if (area <= double(b2_linearSlop) * b2_linearSlop) return "has no area";
    cx /= area, cy /= area;
    const double offset = cx * cx + cy * cy;
    const double gyration = moment / area - offset;
    if (gyration <= 16 * double(FLT_EPSILON) * (offset + gyration))
        return "lies too far from its body's origin";
    return {};
}

std::vector<b2Vec2> counterClockwise(std::vector<b2Vec2> points) {
    double twiceArea = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const b2Vec2& a = points[i];
        const b2Vec2& b = points[(i + 1) % points.size()];
        twiceArea += double(a.x) * b.y - double(b.x) * a.y;
    }
    if (twiceArea < 0) std::reverse(points.begin(), points.end());
    return points;
}

bool isUsableLength(float value) {
    return std::isfinite(value) && value > b2_linearSlop && value <= MAX_COORDINATE;
}

} // namespace physics
