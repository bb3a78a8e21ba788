#pragma once

#include "io/InputStream.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace util {
class JSON;
}

// The game's data files: found in the bundled cloud pack folders, then in the installed cloud packs,
// then in the bundle; most are AES-encrypted archives whose first entry is the content.

// The 32-byte key of the encoded files; a setting the application installs at start-up.
void setDataDecryptionKey(const std::vector<uint8_t>& key);
const std::vector<uint8_t>& dataDecryptionKey();

// The bundle resource path of a game file, through the application object.
std::string getResourcePath(const std::string& name);
bool fileExists(const std::string& path);

// The folder of a bundled pack; "/" is appended when missing, a second call replaces the folder.
void addCloudDataDir(const std::string& pack, const std::string& folder);
bool hasCloudDataDir(const std::string& pack);
// Empties the folder table (a restart of the game's script layer registers them again).
void clearCloudDataDirs();

// Never empty; a file found nowhere throws the bundle stream's io::IOException.
lang::Ptr<io::InputStream> openDataFile(const std::string& name);
// Searches the same places as openDataFile.
bool dataFileExists(const std::string& name);

// Throws lang::Exception "Failed to decrypt input data".
void decryptData(const std::vector<uint8_t>& input, std::vector<uint8_t>& output);
// Entry 0 of the archive in the stream; io::IOException for a bad or empty archive.
void unzipData(io::InputStream* stream, std::vector<uint8_t>& output);
// Opened, read whole, decrypted and unpacked.
std::vector<uint8_t> readDataFile(const std::string& name);
// The stream parsed as JSON; unless plain, decrypted and unpacked first.
std::shared_ptr<util::JSON> loadJSONDataFile(io::InputStream* stream, bool plain);
