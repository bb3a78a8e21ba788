/*
 * Holds four integer edges as a plain value, zero by default, that can be built in constant
 * expressions and changed one edge at a time; nothing orders or clamps the edges, so a rectangle
 * may be empty or inverted.
 */
#pragma once

#include <cstdint>

namespace gr {

// An integer rectangle: left, top, right, bottom.
class Rect {
public:
    constexpr Rect() = default;
    // Takes the far edges with left and top staying 0, so Rect(640, 480) equals Rect(0, 0, 640,
    // 480). The arguments are edges, which match a width and height only because the origin is 0.
    constexpr Rect(int32_t right, int32_t bottom) : m_right(right), m_bottom(bottom) {}
    // The order is left, top, right, bottom, not position and size: a 30 x 40 area at (10, 20) is
    // Rect(10, 20, 40, 60).
    constexpr Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : m_left(left), m_top(top), m_right(right), m_bottom(bottom) {}

    constexpr int32_t left() const { return m_left; }
    constexpr int32_t top() const { return m_top; }
    constexpr int32_t right() const { return m_right; }
    constexpr int32_t bottom() const { return m_bottom; }

    // Moves this edge alone and leaves the opposite one in place, so it resizes the rectangle;
    // shifting it whole takes a change to both edges of an axis.
    void setLeft(int32_t v) { m_left = v; }
    void setTop(int32_t v) { m_top = v; }
    void setRight(int32_t v) { m_right = v; }
    void setBottom(int32_t v) { m_bottom = v; }

    // Compares the four edges exactly, so two rectangles without area at different positions are
    // unequal.
    constexpr bool operator==(const Rect&) const = default;

private:
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = 0;
    int32_t m_bottom = 0;
};

} // namespace gr
