/*
 * Computes SHA-1, MD5 and CRC-32 as well as HMAC over SHA-1 and SHA-256. The hmac template drives
 * a hash through reset, update and finalize; Sha1Hash adapts a Sha1 object to that interface and
 * Sha256Hash an OpenSSL context. The HMAC functions and sha1Iterated return raw bytes, while Md5
 * gives hex text and hmacSha256Signature gives Base64.
 */
#include "veltra/core/HmacSha1.h"

#include "util/BaseN.h"
#include "veltra/core/Md5.h"
#include "veltra/core/Sha1.h"
#include "veltra/core/Utils.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace nbx {

void Sha1::reset() {
    m_context.reset();
}

void Sha1::update(const void* data, size_t length) {
    m_context.update(data, length);
}

void Sha1::finalize() {
    m_context.finalize(m_hash);
}

// Feeds each 20-byte digest back in as the next input, so a count of 2 gives the SHA-1 of the raw
// SHA-1. A count of zero or less returns the input unchanged.
std::string sha1Iterated(const std::string& bytes, int count) {
    std::string digest = bytes;
    Sha1 sha1;
    for (int i = 0; i < count; ++i) {
        sha1.reset();
        sha1.update(digest.data(), digest.size());
        sha1.finalize();
        digest.assign(reinterpret_cast<const char*>(sha1.getHash()), 20);
    }
    return digest;
}

namespace {

// An OpenSSL digest context; allocation failure is the only way it can fail.
class EvpDigest {
public:
    explicit EvpDigest(const EVP_MD* md) : m_md(md), m_context(EVP_MD_CTX_new()) {
        if (!m_context) throw std::bad_alloc();
        // Leaves the context ready for update, which Md5 relies on, as it never calls reset
        // itself.
        reset();
    }
    ~EvpDigest() { EVP_MD_CTX_free(m_context); }
    EvpDigest(const EvpDigest&) = delete;
    EvpDigest& operator=(const EvpDigest&) = delete;

    void reset() { EVP_DigestInit_ex(m_context, m_md, nullptr); }
    void update(const void* data, size_t length) { EVP_DigestUpdate(m_context, data, length); }
    // The buffer must hold the whole digest, 32 bytes for SHA-256 or 16 for MD5. The context needs
    // a reset before it takes more data.
    void finalize(uint8_t* out) { EVP_DigestFinal_ex(m_context, out, nullptr); }

private:
    const EVP_MD* m_md;
    EVP_MD_CTX* m_context;
};

// SHA-1 with the interface the HMAC below expects.
struct Sha1Hash {
    static constexpr size_t SIZE = 20;
    Sha1& sha1;
    void reset() { sha1.reset(); }
    void update(const void* data, size_t length) { sha1.update(data, length); }
    void finalize(uint8_t* out) {
        sha1.finalize();
        std::memcpy(out, sha1.getHash(), SIZE);
    }
};

struct Sha256Hash {
    static constexpr size_t SIZE = 32;
    EvpDigest digest{EVP_sha256()};
    void reset() { digest.reset(); }
    void update(const void* data, size_t length) { digest.update(data, length); }
    void finalize(uint8_t* out) { digest.finalize(out); }
};

// HMAC with a 64-byte block; the message goes straight into the inner digest, so any length works.
template <class Hash>
void hmac(Hash& hash, const void* message, size_t messageLength, const void* key, size_t keyLength,
          uint8_t* out) {
    constexpr size_t BLOCK = 64;
    // Short keys are padded with zeros to the block size and longer ones replaced by their digest:
    // an 80-byte key under SHA-1 becomes 20 digest bytes and 44 zeros.
    uint8_t keyArea[BLOCK] = {};
    if (keyLength > BLOCK) {
        hash.reset();
        hash.update(key, keyLength);
        hash.finalize(keyArea);
    } else if (keyLength) {
        // Skipped for an empty key, whose pointer may be null; memcpy must not get a null pointer
        // even for zero bytes.
        std::memcpy(keyArea, key, keyLength);
    }
    uint8_t pad[BLOCK];
    std::transform(keyArea, keyArea + BLOCK, pad, [](uint8_t b) { return uint8_t(b ^ 0x36); });
    uint8_t inner[Hash::SIZE];
    hash.reset();
    hash.update(pad, BLOCK);
    hash.update(message, messageLength);
    hash.finalize(inner);
    // Built from keyArea again and not from the first pad, so a zero key byte gives 0x36 inside
    // and 0x5c here.
    std::transform(keyArea, keyArea + BLOCK, pad, [](uint8_t b) { return uint8_t(b ^ 0x5c); });
    hash.reset();
    hash.update(pad, BLOCK);
    hash.update(inner, Hash::SIZE);
    hash.finalize(out);
}

} // namespace

std::array<uint8_t, 20> HmacSha1::compute(const void* message, size_t messageLength, const void* key,
                                          size_t keyLength) {
    std::array<uint8_t, 20> out;
    // Works directly on m_sha1, so one HmacSha1 must not compute in two threads at once.
    Sha1Hash hash{m_sha1};
    hmac(hash, message, messageLength, key, keyLength, out.data());
    return out;
}

std::string hmacSha1(const std::string& key, const std::string& message) {
    const auto out = HmacSha1().compute(message.data(), message.size(), key.data(), key.size());
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string hmacSha256(const std::string& key, const std::string& message) {
    Sha256Hash hash;
    uint8_t out[Sha256Hash::SIZE];
    hmac(hash, message.data(), message.size(), key.data(), key.size(), out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string hmacSha256Signature(const std::string& key, const std::string& message) {
    // 32 bytes encode to 44 characters, the last an equals sign, so 43 remain.
    std::string text = util::Base64Standard::encode(hmacSha256(key, message));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

struct Md5::Impl {
    EvpDigest digest{EVP_md5()};
    // Once set, further updates and a second finalize do nothing, so an object serves one message.
    bool finished = false;
    uint8_t hash[16] = {};
};

Md5::Md5() : m_impl(std::make_unique<Impl>()) {}

Md5::~Md5() = default;

void Md5::update(const void* data, size_t length) {
    if (!m_impl->finished) m_impl->digest.update(data, length);
}

void Md5::finalize() {
    if (m_impl->finished) return;
    m_impl->digest.finalize(m_impl->hash);
    m_impl->finished = true;
}

// Empty until finalize has run. Each byte gives its high half first: 0xa7 becomes "a7".
std::string Md5::hexDigest() const {
    if (!m_impl->finished) return "";
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : m_impl->hash) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

uint32_t crc32(const void* data, size_t length) {
    // The _z variant takes a size_t length, so sizes beyond 32 bits are not cut.
    return static_cast<uint32_t>(::crc32_z(0, static_cast<const Bytef*>(data), length));
}

uint32_t crc32(const std::string& bytes) {
    return crc32(bytes.data(), bytes.size());
}

} // namespace nbx
