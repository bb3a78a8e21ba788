#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The game's data files as the build makes them.
namespace datapack {

// 64 hexadecimal digits as 32 bytes; lang::Exception naming what for a text of another form.
std::vector<uint8_t> keyFromHex(const std::string& text, const std::string& what);

// The stored form of a data file: content as entry 0 (named entryName) of a zip archive, encrypted
// with AES-CBC (all-zero initialisation vector, PKCS#7 padding) under key (16, 24 or 32 bytes).
std::vector<uint8_t> packDataFile(const std::vector<uint8_t>& content, const std::string& entryName,
                                  const std::vector<uint8_t>& key);

// A bitmap font's ".font.json" document (one image) as the chunked font file the engine loads under
// the file's own name; lang::Exception naming source for a document it cannot convert.
std::vector<uint8_t> fontChunks(const std::string& json, const std::string& source);

} // namespace datapack
