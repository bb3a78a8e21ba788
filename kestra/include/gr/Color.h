#pragma once

#include <cstdint>

namespace gr {

// A colour of four float components, normally 0 to 1.
class Color {
public:
    constexpr Color(float red, float green, float blue, float alpha)
        : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha) {}
    // From a packed 0xAARRGGBB value, each byte divided by 255.
    explicit Color(uint32_t argb);

    // Packs to 0xAARRGGBB; components are clamped to 0..1 (not-a-number gives 0) and truncated.
    uint32_t toARGB() const;

    Color operator*(const Color& other) const;

    float red() const { return m_red; }
    float green() const { return m_green; }
    float blue() const { return m_blue; }
    float alpha() const { return m_alpha; }

private:
    float m_red;
    float m_green;
    float m_blue;
    float m_alpha;
};

} // namespace gr
