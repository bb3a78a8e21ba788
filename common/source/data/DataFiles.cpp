#include "data/DataFiles.h"

#include "cloudassets/SegmentedFileSystem.h"
#include "framework/App.h"
#include "io/BundleFileSystem.h"
#include "io/BundleInputStream.h"
#include "io/IOException.h"
#include "io/MemoryAliasInputStream.h"
#include "io/ZipEntryInputStream.h"
#include "io/ZipFileInputStream.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "util/AesCipher.h"
#include "util/JSON.h"

#include <map>

namespace {

// Filled and read on the main thread only.
std::map<std::string, std::string>& cloudDataDirs() {
    static std::map<std::string, std::string> dirs;
    return dirs;
}

std::vector<uint8_t>& dataKey() {
    static std::vector<uint8_t> key;
    return key;
}

// Up to the end of the stream: available() is only a hint for some streams.
std::vector<uint8_t> readToEnd(io::InputStream& stream) {
    std::vector<uint8_t> bytes = io::InputStream::readAll(stream);
    uint8_t chunk[16384];
    while (const size_t got = stream.read(chunk, sizeof chunk))
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// Without a key the bytes are taken as the archive itself.
// The archive is named after the file, so that its errors name it.
std::vector<uint8_t> decodeBytes(const std::vector<uint8_t>& encoded, bool decrypt, const std::string& name) {
    std::vector<uint8_t> plain;
    if (decrypt)
        decryptData(encoded, plain);
    else
        plain = encoded;
    io::MemoryAliasInputStream archive(plain.data(), plain.size(), name);
    std::vector<uint8_t> content;
    unzipData(&archive, content);
    return content;
}

} // namespace

void setDataDecryptionKey(const std::vector<uint8_t>& key) {
    dataKey() = key;
}

const std::vector<uint8_t>& dataDecryptionKey() {
    return dataKey();
}

std::string getResourcePath(const std::string& name) {
    // Asked for every time: the application object may be replaced (tests, restarts).
    const framework::App* app = framework::App::getInstance();
    if (!app) throw lang::Exception(lang::Format("No application object to resolve {0}", name));
    return app->getResourcePath(name);
}

bool fileExists(const std::string& path) {
    return io::BundleFileSystem::exists(path);
}

void addCloudDataDir(const std::string& pack, const std::string& folder) {
    cloudDataDirs()[pack] = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

bool hasCloudDataDir(const std::string& pack) {
    return cloudDataDirs().count(pack) != 0;
}

void clearCloudDataDirs() {
    cloudDataDirs().clear();
}

namespace {

// The first bundled pack folder holding the name, or empty.
std::string cloudCandidate(const std::string& name) {
    for (const auto& [pack, folder] : cloudDataDirs()) {
        const std::string candidate = folder + name;
        if (io::BundleFileSystem::exists(candidate)) return candidate;
    }
    return std::string();
}

} // namespace

lang::Ptr<io::InputStream> openDataFile(const std::string& name) {
    const std::string cloud = cloudCandidate(name);
    if (!cloud.empty()) return new io::BundleInputStream(cloud);
    auto& segments = CloudAssets::SegmentedFileSystem::instance();
    if (segments.exists(name)) return segments.open(name);
    return new io::BundleInputStream(getResourcePath(name));
}

bool dataFileExists(const std::string& name) {
    return !cloudCandidate(name).empty() || CloudAssets::SegmentedFileSystem::instance().exists(name) ||
           io::BundleFileSystem::exists(getResourcePath(name));
}

void decryptData(const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    bool decrypted = false;
    try {
        util::AesCipher cipher(dataKey(), util::AesCipher::KEY_LENGTH_FROM_KEY,
                               util::AesCipher::PAD_MODE_PKCS7);
        // A stored file holds at least the block with its padding.
        decrypted = !input.empty() && cipher.decrypt(input, output);
    } catch (const lang::Exception&) {
        // A key of the wrong size is a failure to decrypt as well.
    }
    if (!decrypted) throw lang::Exception(lang::Format("Failed to decrypt input data"));
}

void unzipData(io::InputStream* stream, std::vector<uint8_t>& output) {
    io::ZipFileInputStream archive(stream);
    const lang::Ptr<io::ZipEntryInputStream> entry = archive.openEntry(0);
    if (!entry)
        throw io::IOException(lang::Format("Archive entry 0 of {0} cannot be extracted", stream->toString()));
    output.assign(entry->data(), entry->data() + static_cast<size_t>(entry->available()));
}

std::vector<uint8_t> readDataFile(const std::string& name) {
    const lang::Ptr<io::InputStream> stream = openDataFile(name);
    return decodeBytes(readToEnd(*stream), true, name);
}

std::shared_ptr<util::JSON> loadJSONDataFile(io::InputStream* stream, bool plain) {
    const std::vector<uint8_t> bytes = readToEnd(*stream);
    const std::vector<uint8_t> content =
        plain ? bytes : decodeBytes(bytes, !dataKey().empty(), stream->toString());
    const char* text = reinterpret_cast<const char*>(content.data());
    return std::make_shared<util::JSON>(util::JSON::parse(text, text + content.size()));
}
