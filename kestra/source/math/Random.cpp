#include "math/Random.h"

#include <cmath>

namespace math {

namespace {

// Seeded at compile time, so it is ready before any dynamic initialiser of another unit draws.
constinit Random globalRandom(123456789);

} // namespace

uint32_t Random::draw() {
    m_cursor = (m_cursor + 1) & (WORDS - 1);
    const uint64_t t = uint64_t(18782) * m_q[m_cursor] + m_carry;
    m_carry = static_cast<uint32_t>(t >> 32);
    uint32_t x = static_cast<uint32_t>(t) + m_carry;
    if (x < m_carry) {
        ++x;
        ++m_carry;
    }
    m_q[m_cursor] = 0xFFFFFFFEu - x;
    return m_q[m_cursor];
}

double Random::combine(uint32_t low, uint32_t high) {
    return std::fma(double(high), 4294967296.0, double(low)) * 0x1p-64;
}

double Random::next() {
    const uint32_t a = draw();
    const uint32_t b = draw();
    return combine(a, b);
}

double random() {
    return globalRandom.next();
}

} // namespace math
