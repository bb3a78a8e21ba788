#pragma once

#include "framework/App.h"
#include "kestra/io/ZipWriter.h"
#include "util/AesCipher.h"

#include <cstdint>
#include <string>
#include <vector>

// What the targets over the game's stored files share: an application with nothing to draw (the
// readers look up the running app), and files encrypted as the game stores them.
namespace fuzz {

class HeadlessApp : public framework::App {
public:
    HeadlessApp() : framework::App(nullptr, "") {}
    void update(gr::Context*, float) override {}
};

// The bytes encrypted with the key, padded as the game's files are.
inline std::vector<uint8_t> encrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plain) {
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> out;
    cipher.encrypt(plain, out);
    return out;
}

// A stored data file: the bytes as the archive's "content" entry, encrypted with the key.
inline std::vector<uint8_t> storedContent(const std::vector<uint8_t>& key, const uint8_t* data, size_t size) {
    return encrypt(key, kestra_test::makeZip({{"content", std::string(reinterpret_cast<const char*>(data), size)}}));
}

} // namespace fuzz
