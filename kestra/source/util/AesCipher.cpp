/*
 * Encrypts and decrypts byte vectors with AES in CBC mode, where each plaintext block is XORed
 * with the ciphertext block before it and the first one with zeros. One set of lookup tables is
 * computed on first use and shared by all ciphers. Both directions run through cryptBlock and
 * differ in the tables, the key schedule and the column step they give it. The schedule is rebuilt
 * from the key for each call that has data to process, so encrypt and decrypt may be mixed on one
 * object, but two threads must not use it at once.
 */
#include "util/AesCipher.h"

#include "lang/Exception.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string.h>

namespace util {

namespace {

constexpr int MAX_ROUNDS = 14;

// The S-boxes and the round tables, computed from the field with the reduction byte 0x1B.
struct Tables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    uint32_t te[4][256];
    uint32_t td[4][256];

    Tables() {
        uint8_t exp[256], log[256] = {};
        uint8_t x = 1;
        // Each step multiplies x by 3, whose powers run through all 255 nonzero field elements, so
        // exp and log turn a multiplication into an addition of exponents. exp[255] stays unset,
        // which is why exponents are reduced modulo 255.
        for (int i = 0; i < 255; ++i) {
            exp[i] = x;
            log[x] = static_cast<uint8_t>(i);
            x = static_cast<uint8_t>(x ^ times2(x));
        }
        // Zero has no logarithm and is handled apart. For 2 and 3 the logarithms are 25 and 1, and
        // exp[26] is 6.
        auto mul = [&](uint8_t a, uint8_t b) -> uint8_t { return a && b ? exp[(log[a] + log[b]) % 255] : 0; };
        for (int i = 0; i < 256; ++i) {
            // An S-box entry is the field inverse XORed with its four left rotations and with
            // 0x63. For i = 1 the inverse is 1, the rotations bring it to 0x1F and the entry is
            // 0x7C.
            const uint8_t inverse = i ? exp[(255 - log[i]) % 255] : 0;
            uint8_t s = inverse;
            for (int shift = 1; shift <= 4; ++shift)
                s ^= static_cast<uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
            s ^= 0x63;
            sbox[i] = s;
            inverseSbox[s] = static_cast<uint8_t>(i);
        }
        // This needs a loop of its own, because the first one fills inverseSbox in scattered order
        // and completes it only at its end.
        for (int i = 0; i < 256; ++i) {
            const uint8_t s = sbox[i], is = inverseSbox[i];
            const uint32_t e = uint32_t(mul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | mul(s, 3);
            const uint32_t d = uint32_t(mul(is, 14)) << 24 | uint32_t(mul(is, 9)) << 16 |
                               uint32_t(mul(is, 13)) << 8 | mul(is, 11);
            for (int t = 0; t < 4; ++t) {
                te[t][i] = std::rotr(e, 8 * t);
                td[t][i] = std::rotr(d, 8 * t);
            }
        }
    }

    static uint8_t times2(uint8_t b) { return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0)); }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

// The first byte goes to the top bits on any host, so row 0 of a column is found at w >> 24.
uint32_t load(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void store(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t subWord(const Tables& t, uint32_t w) {
    return uint32_t(t.sbox[w >> 24]) << 24 | uint32_t(t.sbox[(w >> 16) & 255]) << 16 |
           uint32_t(t.sbox[(w >> 8) & 255]) << 8 | t.sbox[w & 255];
}

// Column c of a round reads its rows from columns c, c+1, c+2, c+3 when encrypting and
// c, c-1, c-2, c-3 when decrypting (the row shifts run the other way).
template <int STEP>
inline uint32_t tableColumn(const uint32_t (&table)[4][256], const uint32_t s[4], int c, uint32_t key) {
    return table[0][s[c] >> 24] ^ table[1][(s[(c + STEP) & 3] >> 16) & 255] ^
           table[2][(s[(c + 2 * STEP) & 3] >> 8) & 255] ^ table[3][s[(c + 3 * STEP) & 3] & 255] ^ key;
}

// The last round has no column mixing, so it substitutes single bytes instead of using the
// combined tables.
template <int STEP> inline uint32_t byteColumn(const uint8_t* box, const uint32_t s[4], int c, uint32_t key) {
    return (uint32_t(box[s[c] >> 24]) << 24 | uint32_t(box[(s[(c + STEP) & 3] >> 16) & 255]) << 16 |
            uint32_t(box[(s[(c + 2 * STEP) & 3] >> 8) & 255]) << 8 | box[s[(c + 3 * STEP) & 3] & 255]) ^
           key;
}

template <int STEP>
void cryptBlock(const uint32_t (&table)[4][256], const uint8_t* box, const uint32_t* keys, int rounds,
                const uint8_t* in, uint8_t* out) {
    uint32_t s[4], n[4];
    for (int c = 0; c < 4; ++c)
        s[c] = load(in + 4 * c) ^ keys[c];
    for (int r = 1; r < rounds; ++r) {
        keys += 4;
        // Every new column reads all four old ones, so s may change only after n is full.
        n[0] = tableColumn<STEP>(table, s, 0, keys[0]);
        n[1] = tableColumn<STEP>(table, s, 1, keys[1]);
        n[2] = tableColumn<STEP>(table, s, 2, keys[2]);
        n[3] = tableColumn<STEP>(table, s, 3, keys[3]);
        s[0] = n[0];
        s[1] = n[1];
        s[2] = n[2];
        s[3] = n[3];
    }
    keys += 4;
    for (int c = 0; c < 4; ++c)
        store(out + 4 * c, byteColumn<STEP>(box, s, c, keys[c]));
}

} // namespace

struct AesCipher::State {
    std::vector<uint8_t> key;
    PadMode padMode;
    int rounds = 0;
    uint32_t schedule[4 * (MAX_ROUNDS + 1)] = {};

    void expandEncryption() {
        const Tables& t = tables();
        const int nk = static_cast<int>(key.size() / 4);
        // A 16-byte key gives nk = 4, 10 rounds and 44 words; a 32-byte key gives nk = 8, 14
        // rounds and 60 words, which just fills the schedule.
        rounds = nk + 6;
        const int words = 4 * (rounds + 1);
        for (int i = 0; i < nk; ++i)
            schedule[i] = load(key.data() + 4 * i);
        uint32_t rcon = 1;
        for (int i = nk; i < words; ++i) {
            uint32_t w = schedule[i - 1];
            if (i % nk == 0) {
                w = subWord(t, std::rotl(w, 8)) ^ (rcon << 24);
                // The constant doubles in the field, so 0x80 is followed by 0x1B and it stays
                // within one byte.
                rcon = Tables::times2(static_cast<uint8_t>(rcon));
            } else if (nk > 6 && i % nk == 4) {
                w = subWord(t, w);
            }
            schedule[i] = schedule[i - nk] ^ w;
        }
    }

    // The equivalent inverse cipher: round keys reversed, the inner ones through InvMixColumns.
    void expandDecryption() {
        expandEncryption();
        const Tables& t = tables();
        // With 10 rounds the swapped keys start at words 0 and 40, 4 and 36, up to 16 and 24; the
        // one at 20 is the middle and stays.
        for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
            for (int c = 0; c < 4; ++c)
                std::swap(schedule[i + c], schedule[j + c]);
        for (int i = 4; i < 4 * rounds; ++i) {
            const uint32_t w = schedule[i];
            // The td tables apply the inverse S-box themselves, so sending each byte through sbox
            // first cancels that and leaves only the column mixing.
            schedule[i] = t.td[0][t.sbox[w >> 24]] ^ t.td[1][t.sbox[(w >> 16) & 255]] ^
                          t.td[2][t.sbox[(w >> 8) & 255]] ^ t.td[3][t.sbox[w & 255]];
        }
    }
};

AesCipher::AesCipher(const std::vector<uint8_t>& key, int keyLengthBits, PadMode padMode) {
    tables();
    size_t bits;
    switch (keyLengthBits) {
    case KEY_LENGTH_FROM_KEY:
        bits = key.size() * 8;
        if (bits != 128 && bits != 192 && bits != 256)
            throw lang::Exception(
                lang::Format("Key length ({0}) is not either 16, 24 or 32 octets", key.size()));
        break;
    case KEY_LENGTH_128:
        bits = 128;
        break;
    case KEY_LENGTH_192:
        bits = 192;
        break;
    case KEY_LENGTH_256:
        bits = 256;
        break;
    default:
        throw lang::Exception("Unexpected KeyLengthBits value");
    }
    if (key.size() != bits / 8)
        throw lang::Exception(
            lang::Format("Invalid key length for decrypter: {0}, expected: {1}", key.size(), bits / 8));
    m_state = std::make_unique<State>();
    m_state->key = key;
    m_state->padMode = padMode;
}

// The wipe must come before m_state frees the memory. explicit_bzero is used because the compiler
// may drop a plain memset on memory that is about to die.
AesCipher::~AesCipher() {
    explicit_bzero(m_state->key.data(), m_state->key.size());
    explicit_bzero(m_state->schedule, sizeof m_state->schedule);
}

void AesCipher::encrypt(const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    // Empty input leaves the output untouched, even in the modes that pad.
    if (input.empty()) return;
    std::vector<uint8_t> padded;
    const std::vector<uint8_t>* blocks = &input;
    if (m_state->padMode == PAD_MODE_NOPAD) {
        if (input.size() % BLOCK_SIZE != 0)
            throw lang::Exception(
                "Encryption with PadMode = PAD_MODE_NOPAD requires input size to be multiple of BLOCK_SIZE");
    } else {
        // The fill is 1 to 16 bytes long, never 0: 20 bytes of input get 12 more, and 16 bytes get
        // a whole extra block. The last byte can therefore hold the length in every padding mode.
        const size_t fill = BLOCK_SIZE - input.size() % BLOCK_SIZE;
        padded.reserve(input.size() + fill);
        padded = input;
        if (m_state->padMode == PAD_MODE_RANDOM)
            for (size_t i = 1; i < fill; ++i)
                padded.push_back(static_cast<uint8_t>(std::rand() % 255));
        else
            padded.insert(padded.end(), fill - 1, static_cast<uint8_t>(fill));
        padded.push_back(static_cast<uint8_t>(fill));
        blocks = &padded;
    }
    output.resize(blocks->size());
    m_state->expandEncryption();
    const Tables& t = tables();
    uint8_t chain[BLOCK_SIZE] = {};
    for (size_t at = 0; at < blocks->size(); at += BLOCK_SIZE) {
        for (size_t i = 0; i < BLOCK_SIZE; ++i)
            chain[i] ^= (*blocks)[at + i];
        cryptBlock<1>(t.te, t.sbox, m_state->schedule, m_state->rounds, chain, output.data() + at);
        std::memcpy(chain, output.data() + at, BLOCK_SIZE);
    }
}

bool AesCipher::decrypt(const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    if (input.empty()) return true;
    if (input.size() % BLOCK_SIZE != 0) return false;
    const size_t start = output.size();
    output.resize(start + input.size());
    m_state->expandDecryption();
    const Tables& t = tables();
    for (size_t at = 0; at < input.size(); at += BLOCK_SIZE) {
        uint8_t* plain = output.data() + at;
        // A step of 3 equals -1 modulo 4, so the rows of column 0 come from columns 0, 3, 2 and 1.
        cryptBlock<3>(t.td, t.inverseSbox, m_state->schedule, m_state->rounds, input.data() + at, plain);
        if (at > 0)
            for (size_t i = 0; i < BLOCK_SIZE; ++i)
                plain[i] ^= input[at - BLOCK_SIZE + i];
    }
    // Whatever the output held before is overwritten from its start, then trimmed to the plaintext.
    output.resize(input.size());
    if (m_state->padMode == PAD_MODE_NOPAD) return true;
    // Only the last byte is read, so that data filled at random reads in either mode; no fill is
    // ever 0 bytes long.
    const uint8_t fill = output.back();
    // On false the output keeps the whole decrypted data, fill included. With 32 bytes and a last
    // byte of 12, 20 bytes remain.
    if (fill == 0 || fill > BLOCK_SIZE || fill > output.size()) return false;
    output.resize(output.size() - fill);
    return true;
}

} // namespace util
