#pragma once

#include <cstddef>
#include <cstdint>

namespace math {

// Complementary multiply-with-carry generator over 4096 words, seeded from Marsaglia's xorshift.
// Unlocked: all drawing happens on one thread.
class Random {
public:
    static constexpr std::size_t WORDS = 4096;

    constexpr explicit Random(uint32_t s) { seed(s); }

    constexpr void seed(uint32_t s) {
        m_x = s;
        m_y = 362436069;
        m_z = 521288629;
        m_w = 88675123;
        for (uint32_t& word : m_q) {
            const uint32_t t = m_x ^ (m_x << 11);
            m_x = m_y;
            m_y = m_z;
            m_z = m_w;
            m_w = m_w ^ (m_w >> 19) ^ t ^ (t >> 8);
            word = m_w;
        }
        m_carry = 362436;
        m_cursor = WORDS - 1;
    }

    // One 32-bit draw; at most 2^32 - 2.
    uint32_t draw();
    // A double in [0, 1) made of two draws.
    double next();

    // The double in [0, 1) that the draws `low` and then `high` make.
    static double combine(uint32_t low, uint32_t high);

    uint32_t word(std::size_t index) const { return m_q[index]; }

private:
    uint32_t m_q[WORDS]{};
    uint32_t m_carry = 0;
    uint32_t m_cursor = 0;
    // Seeding state.
    uint32_t m_x = 0, m_y = 0, m_z = 0, m_w = 0;
};

// The next double in [0, 1) of the process-wide generator, seeded once with 123456789.
double random();

} // namespace math
