/*
 * Measures the throughput of AES encryption, AES decryption and SHA-1 in pairs, one side calling
 * the util code and the other OpenSSL. The runs share one input buffer, built on first use, and
 * the cipher runs share one key. The decrypt runs make their ciphertext before the timed loop.
 * Padding is off on both sides, so ciphertext and plaintext have the same length and one byte
 * count serves both directions.
 */
#include "util/AesCipher.h"
#include "util/Sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

// AES-256-CBC with a zero IV and SHA-1 over the same 1 MB, ours against OpenSSL.

namespace {

const std::vector<uint8_t>& input() {
    static const std::vector<uint8_t> bytes = [] {
        // 1,048,576 bytes are exactly 65,536 AES blocks of 16; with padding off, the length has to
        // stay a multiple of 16.
        std::vector<uint8_t> out(1 << 20);
        // Only the low 8 bits are kept: byte 8 is 1048 + 1 = 1049, stored as 25. The i / 7 term
        // breaks the 256-byte period that i * 131 alone would have.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(i * 131 + i / 7);
        return out;
    }();
    return bytes;
}

// The 32 bytes are the full 256-bit key. OpenSSL gets only a pointer to them, so a shorter vector
// would be read past its end.
const std::vector<uint8_t> KEY(32, 0x5C);

void BM_Aes256CbcEncrypt_Kestra(benchmark::State& state) {
    util::AesCipher cipher(KEY, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_NOPAD);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        cipher.encrypt(input(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Aes256CbcEncrypt_Kestra);

// The context is created, keyed and freed in here, so each timed call includes that setup.
// Encryption and decryption start from the same IV, which the first block needs to come back
// correctly.
void opensslCbc(bool encrypt, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    const uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, KEY.data(), iv, encrypt ? 1 : 0);
    // Set after the cipher is chosen. Without padding, the one update call handles every whole
    // block and no final call is needed; with it, decryption would hold back the last block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    out.resize(in.size());
    int length = 0;
    EVP_CipherUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
}

void BM_Aes256CbcEncrypt_OpenSSL(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        opensslCbc(true, input(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Aes256CbcEncrypt_OpenSSL);

void BM_Aes256CbcDecrypt_Kestra(benchmark::State& state) {
    util::AesCipher cipher(KEY, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_NOPAD);
    std::vector<uint8_t> encrypted, out;
    cipher.encrypt(input(), encrypted);
    for (auto _ : state) {
        out.clear();
        cipher.decrypt(encrypted, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Aes256CbcDecrypt_Kestra);

void BM_Aes256CbcDecrypt_OpenSSL(benchmark::State& state) {
    std::vector<uint8_t> encrypted, out;
    opensslCbc(true, input(), encrypted);
    for (auto _ : state) {
        opensslCbc(false, encrypted, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Aes256CbcDecrypt_OpenSSL);

void BM_Sha1_Kestra(benchmark::State& state) {
    for (auto _ : state) {
        std::string digest = util::sha1(input());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Sha1_Kestra);

void BM_Sha1_OpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(input().data(), input().size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Sha1_OpenSSL);

} // namespace
