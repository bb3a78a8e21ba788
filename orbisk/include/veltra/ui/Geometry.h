#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace nbx::ui {

// Positions and sizes in points; y grows downwards.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    // Half-open, as hit tests count them.
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    // The smallest rectangle of whole points holding this one.
    Rect integral() const {
        const double left = std::floor(x), top = std::floor(y);
        return {left, top, std::ceil(maxX()) - left, std::ceil(maxY()) - top};
    }
    Rect inset(double top, double left, double bottom, double right) const {
        return {x + left, y + top, width - left - right, height - top - bottom};
    }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Components 0 to 1; values outside are clamped when drawn.
struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;

    static constexpr Color white(float alpha = 1) { return {1, 1, 1, alpha}; }
    static constexpr Color black(float alpha = 1) { return {0, 0, 0, alpha}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color redColor() { return {1, 0, 0, 1}; }
    static constexpr Color grey() { return {0.5f, 0.5f, 0.5f, 1}; }

    // 0xAARRGGBB with alpha multiplied by opacity.
    uint32_t toARGB(float opacity = 1) const;
    // "#RRGGBB" or "#RRGGBBAA"; false leaves the colour unchanged.
    bool parse(const std::string& text);
    bool operator==(const Color&) const = default;
};

} // namespace nbx::ui
