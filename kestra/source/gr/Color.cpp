/*
 * Converts colours between packed 32-bit ARGB, with alpha in the top byte, and four float
 * components, and multiplies them component by component.
 */
#include "gr/Color.h"

namespace gr {

namespace {

float unpackByte(uint32_t argb, int shift) {
    return static_cast<float>((argb >> shift) & 0xFF) * (1.0f / 255.0f);
}

// Clamps to 0 to 1 and truncates, not rounds: 0.5 gives 127.5 and so 127. Negative values and
// not-a-number give 0.
uint32_t packComponent(float c, int shift) {
    uint32_t byte = 0;
    if (c > 1.0f)
        byte = 255;
    else if (c >= 0.0f) // false for not-a-number
        byte = static_cast<uint32_t>(c * 255.0f);
    return byte << shift;
}

} // namespace

Color::Color(uint32_t argb)
    : m_red(unpackByte(argb, 16)), m_green(unpackByte(argb, 8)), m_blue(unpackByte(argb, 0)),
      m_alpha(unpackByte(argb, 24)) {}

uint32_t Color::toARGB() const {
    return packComponent(m_alpha, 24) | packComponent(m_red, 16) | packComponent(m_green, 8) |
           packComponent(m_blue, 0);
}

Color Color::operator*(const Color& o) const {
    return Color(m_red * o.m_red, m_green * o.m_green, m_blue * o.m_blue, m_alpha * o.m_alpha);
}

} // namespace gr
