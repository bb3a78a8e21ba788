/*
 * Compares math::Random with a plain second implementation of the same generator, first the seeded
 * table, then single draws, then doubles. Both sides have to be advanced in step, because each
 * draw rewrites a table word and the carry that later draws use. The remaining tests cover
 * reseeding, the fixed start of the process-wide generator and the range of the doubles.
 */
#include "math/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Marsaglia's CMWC4096 seeded from his xorshift generator, written out plainly as he published it.
struct Reference {
    std::vector<uint32_t> q = std::vector<uint32_t>(4096);
    uint32_t c = 362436;
    // Starting at the last index makes the first step wrap round to word 0.
    uint32_t i = 4095;

    explicit Reference(uint32_t seed) {
        uint32_t x = seed, y = 362436069, z = 521288629, w = 88675123;
        for (uint32_t& word : q) {
            const uint32_t t = x ^ (x << 11);
            x = y;
            y = z;
            z = w;
            w = w ^ (w >> 19) ^ (t ^ (t >> 8));
            word = w;
        }
    }

    uint32_t next() {
        const uint64_t a = 18782;
        const uint32_t r = 0xfffffffe;
        i = (i + 1) & 4095;
        // The product needs 64 bits: its upper half becomes the new carry, and the lower half plus
        // that carry becomes x.
        const uint64_t t = a * q[i] + c;
        c = uint32_t(t >> 32);
        uint32_t x = uint32_t(t + c);
        // A sum smaller than one of its parts has wrapped past 2^32. The arithmetic is to base
        // 2^32 - 1, so taking one base out leaves x one higher and adds one to the carry.
        if (x < c) {
            x++;
            c++;
        }
        return q[i] = r - x;
    }

    double nextDouble() {
        // The first draw is the low half and the second the high half. Separate statements fix
        // that order, which C++ would leave open within one expression.
        const uint32_t a = next();
        const uint32_t b = next();
        return (double(b) * 4294967296.0 + double(a)) / 18446744073709551616.0;
    }
};

TEST(Random, FirstWordIsTheFirstXorshiftOutput) {
    const uint32_t x = 123456789, w = 88675123;
    const uint32_t t = x ^ (x << 11);
    const uint32_t first = w ^ (w >> 19) ^ t ^ (t >> 8);
    const auto generator = std::make_unique<math::Random>(123456789);
    EXPECT_EQ(generator->word(0), first);
    const Reference reference(123456789);
    for (std::size_t i = 0; i < math::Random::WORDS; ++i)
        ASSERT_EQ(generator->word(i), reference.q[i]) << "word " << i;
}

TEST(Random, DrawsFollowTheReferenceAcrossManyCycles) {
    // Seed 0 still gives a usable table, because the other three starting words of the xorshift
    // are not zero.
    for (uint32_t seed : {123456789u, 0u, 1u, 0xFFFFFFFFu}) {
        auto generator = std::make_unique<math::Random>(seed);
        Reference reference(seed);
        // 12295 draws go round the table three times, so words rewritten earlier are used again.
        // The extra 7 make the doubles below start in the middle of the table.
        for (int n = 0; n < 3 * 4096 + 7; ++n)
            ASSERT_EQ(generator->draw(), reference.next()) << "seed " << seed << " draw " << n;
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ(generator->next(), reference.nextDouble()) << "seed " << seed << " double " << n;
    }
}

// The only test that draws from the process-wide generator, so that its draws are the process's first.
TEST(Random, GlobalGeneratorStartsFromSeed123456789) {
    Reference reference(123456789);
    const double first = math::random();
    const double second = math::random();
    EXPECT_EQ(first, reference.nextDouble());
    EXPECT_EQ(second, reference.nextDouble());
    // Every run draws these.
    EXPECT_EQ(first, 0x1.b16374f6da2dap-1);  // 0.84646192086537586
    EXPECT_EQ(second, 0x1.1c1c9a5e7c0d2p-2); // 0.27745286180198747
}

TEST(Random, SeedingAgainRestartsTheSequence) {
    auto generator = std::make_unique<math::Random>(42);
    const double first = generator->next();
    generator->next();
    // Seeding has to reset the position and the carry along with the table, as the draws above
    // moved them.
    generator->seed(42);
    EXPECT_EQ(generator->next(), first);
}

TEST(Random, NeverReachesOne) {
    // The largest draw is 2^32 - 2 for both halves.
    EXPECT_LT(math::Random::combine(0xFFFFFFFE, 0xFFFFFFFE), 1.0);
    // The exact quotient is 1 - 2^-32 - 2^-63; the last term is too small for a double next to 1
    // and is rounded away.
    EXPECT_EQ(math::Random::combine(0xFFFFFFFE, 0xFFFFFFFE), 1.0 - 0x1p-32);
    EXPECT_EQ(math::Random::combine(0, 0), 0.0);
    EXPECT_EQ(math::Random::combine(0, 1), 0x1p-32);
    auto generator = std::make_unique<math::Random>(7);
    for (int n = 0; n < 200000; ++n) {
        const uint32_t draw = generator->draw();
        ASSERT_LE(draw, 0xFFFFFFFEu);
    }
    for (int n = 0; n < 200000; ++n) {
        const double value = generator->next();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
    }
}

} // namespace
