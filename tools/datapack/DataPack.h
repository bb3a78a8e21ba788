#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// A 7z archive of the entries, in order, written into memory.
std::vector<uint8_t> make7z(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries);
// A cloud pack packName ("<base>.7z"): the files and the meta file "<base>.meta.json", a data file
// (packDataFile under key) of {"files": every file and the meta file, when listFiles;
// "sourceGameVersion", when not empty}.
std::vector<uint8_t> cloudPack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                               const std::string& packName, const std::string& sourceGameVersion, bool listFiles,
                               const std::vector<uint8_t>& key);
// MD5 as 32 lower-case hexadecimal digits, the hash a download is checked against.
std::string md5Hex(const std::vector<uint8_t>& bytes);

} // namespace datapack
