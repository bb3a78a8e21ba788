/*
 * Each benchmark passes a lambda to run(), which fetches an input of the requested size, calls the
 * lambda once per iteration and reports the throughput in bytes. The lambda computes its result
 * and gives it to DoNotOptimize, without which the compiler might drop work whose outcome is
 * unused. DIGEST_BENCH at the end registers each function with both sizes.
 */
#include "veltra/core/HmacSha1.h"
#include "veltra/core/Md5.h"
#include "veltra/core/Sha1.h"
#include "veltra/core/Utils.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdint>
#include <string>

// Checksums, digests and HMACs over 64 bytes and 1 MiB: ours against zlib's crc32 and OpenSSL's
// one-shot functions on the same bytes. Each pair runs with the size as its argument.

namespace {

// The 1 MiB buffer is filled once; byte i is the low eight bits of i * 131 + i / 7, so i = 7 gives
// 917 + 1 = 918, stored as 0x96. A shorter input is copied into a second static string, so the
// reference returned for it changes its content with the next call for a shorter size.
const std::string& input(size_t size) {
    static const std::string bytes = [] {
        std::string out(1 << 20, '\0');
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(i * 131 + i / 7);
        return out;
    }();
    static std::string small;
    if (size == bytes.size()) return bytes;
    small = bytes.substr(0, size);
    return small;
}

// 32 bytes are fewer than the 64-byte block of SHA-1 and SHA-256, so HMAC pads this key and does
// not hash it first.
const std::string KEY(32, '\x42');

// The callable's type is a template parameter, so the call can be inlined and no std::function
// dispatch is added to the short 64-byte timings.
template <class F> void run(benchmark::State& state, F&& f) {
    const std::string& data = input(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        f(data);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Crc32_Veltra(benchmark::State& state) {
    run(state, [](const std::string& d) { benchmark::DoNotOptimize(nbx::crc32(d)); });
}
void BM_Crc32_Zlib(benchmark::State& state) {
    run(state, [](const std::string& d) {
        benchmark::DoNotOptimize(::crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
    });
}

void BM_Md5_Veltra(benchmark::State& state) {
    run(state, [](const std::string& d) {
        nbx::Md5 md5;
        md5.update(d.data(), d.size());
        md5.finalize();
        // Making the hex text is part of what is timed here, while the OpenSSL counterpart stops
        // at the sixteen raw bytes.
        benchmark::DoNotOptimize(md5.hexDigest());
    });
}
void BM_Md5_OpenSSL(benchmark::State& state) {
    run(state, [](const std::string& d) {
        unsigned char digest[16];
        EVP_Digest(d.data(), d.size(), digest, nullptr, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    });
}

void BM_Sha1_Veltra(benchmark::State& state) {
    run(state, [](const std::string& d) {
        nbx::Sha1 sha1;
        sha1.reset();
        sha1.update(d.data(), d.size());
        sha1.finalize();
        benchmark::DoNotOptimize(sha1.getHash()[0]);
    });
}
void BM_Sha1_OpenSSL(benchmark::State& state) {
    run(state, [](const std::string& d) {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(d.data()), d.size(), digest);
        benchmark::DoNotOptimize(digest);
    });
}

void BM_HmacSha1_Veltra(benchmark::State& state) {
    run(state, [](const std::string& d) { benchmark::DoNotOptimize(nbx::hmacSha1(KEY, d)); });
}
void BM_HmacSha1_OpenSSL(benchmark::State& state) {
    run(state, [](const std::string& d) {
        // EVP_MAX_MD_SIZE has room for any OpenSSL digest; SHA-1 fills the first 20 bytes.
        unsigned char digest[EVP_MAX_MD_SIZE];
        HMAC(EVP_sha1(), KEY.data(), int(KEY.size()), reinterpret_cast<const unsigned char*>(d.data()),
             d.size(), digest, nullptr);
        benchmark::DoNotOptimize(digest);
    });
}

void BM_HmacSha256_Veltra(benchmark::State& state) {
    run(state, [](const std::string& d) { benchmark::DoNotOptimize(nbx::hmacSha256(KEY, d)); });
}
void BM_HmacSha256_OpenSSL(benchmark::State& state) {
    run(state, [](const std::string& d) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        HMAC(EVP_sha256(), KEY.data(), int(KEY.size()), reinterpret_cast<const unsigned char*>(d.data()),
             d.size(), digest, nullptr);
        benchmark::DoNotOptimize(digest);
    });
}

#define DIGEST_BENCH(name) BENCHMARK(name)->Arg(64)->Arg(1 << 20)
DIGEST_BENCH(BM_Crc32_Veltra);
DIGEST_BENCH(BM_Crc32_Zlib);
DIGEST_BENCH(BM_Md5_Veltra);
DIGEST_BENCH(BM_Md5_OpenSSL);
DIGEST_BENCH(BM_Sha1_Veltra);
DIGEST_BENCH(BM_Sha1_OpenSSL);
DIGEST_BENCH(BM_HmacSha1_Veltra);
DIGEST_BENCH(BM_HmacSha1_OpenSSL);
DIGEST_BENCH(BM_HmacSha256_Veltra);
DIGEST_BENCH(BM_HmacSha256_OpenSSL);

} // namespace

BENCHMARK_MAIN();
