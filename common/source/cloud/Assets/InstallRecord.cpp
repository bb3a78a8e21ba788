/*
 * Writes, reads and checks the record an install leaves in its folder: the hash of the download,
 * the versions, and the size and SHA-256 of each installed file. toJson and parse are the two ends
 * of the stored form, and verify compares a record with a folder on disk. The path rules here are
 * shared by archive entries, meta lists and record keys, so the same paths are accepted in all
 * three places.
 */
#include "cloud/Assets/InstallRecord.h"

#include "io/AppDataFileSystem.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "util/JSON.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace CloudAssets {

namespace {

using util::JSON;

// Each byte gives two lower-case digits, high half first: 0xa7 gives 10 and 7, so a7. Digests are
// compared as text, so the letter case matters.
std::string hex(const unsigned char* bytes, size_t size) {
    static const char* const DIGITS = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 15];
    }
    return text;
}

// Streams a file through SHA-256 in blocks; the size read comes back in size.
std::string fileSha256(const std::string& path, uint64_t& size) {
    const lang::Ptr<io::InputStream> in = io::AppDataFileSystem::createInputStream(path);
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> block(1 << 16);
    size = 0;
    // A read of zero bytes ends the file. Size is counted from the bytes hashed, so size and
    // digest describe the same data.
    while (const size_t got = in->read(block.data(), block.size())) {
        EVP_DigestUpdate(context.get(), block.data(), got);
        size += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return hex(digest, length);
}

// A missing key and a value of another type both give an empty string, so a record without these
// fields still parses.
std::string optionalString(const JSON& object, const char* key) {
    const auto found = object.find(key);
    return found && found->getType() == JSON::String ? found->getString() : std::string();
}

} // namespace

// A segment name becomes one folder under the root, so separators are refused, and the ban on a
// leading dot also rules out . and .. as names. The explicit length 4 brings the zero byte into
// the searched set.
bool isSegmentName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// Returns the normal form of a path inside a segment, or nothing. One leading slash is dropped, so
// /a/b gives a/b, but //a still starts with an empty part and is refused. So are a/../b, a//b and
// a/, the last for its empty final part.
std::optional<std::string> segmentEntryPath(const std::string& path) {
    std::string rest = path;
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
    // ":" too: the engine's paths read it as a drive or a scheme, wherever it stands.
    if (rest.empty() || rest.find_first_of(std::string("\\:\0", 3)) != std::string::npos) return std::nullopt;
    size_t start = 0;
    while (true) {
        const size_t end = rest.find('/', start);
        const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rest;
}

// Cuts at the last dot only: game.7z gives game, a.b.7z gives a.b, and a name without a dot comes
// back whole.
std::string baseName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string sha256Hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
}

std::string InstallRecord::toJson() const {
    JSON installed(JSON::Object);
    for (const auto& [path, file] : files) {
        JSON entry(JSON::Object);
        entry["size"] = JSON(static_cast<int64_t>(file.size));
        entry["sha256"] = JSON(file.sha256);
        installed[path] = std::move(entry);
    }
    JSON root(JSON::Object);
    root["unpackedHash"] = JSON(unpackedHash);
    root["installedBy"] = JSON(installedBy);
    root["sourceGameVersion"] = JSON(sourceGameVersion);
    root["installedFiles"] = std::move(installed);
    return root.toString();
}

// Throws on any missing or malformed required part, which FileSystemSegment::examine turns into
// READ_FAILURE. The list of installed files is required, because without it verify would have
// nothing to check and would pass.
InstallRecord InstallRecord::parse(const std::string& text) {
    JSON root;
    try {
        root = JSON::parse(text);
    } catch (const std::exception& e) {
        throw lang::Exception(lang::Format("Hash file is not JSON: {0}", e.what()));
    }
    if (root.getType() != JSON::Object) throw lang::Exception("Hash file is not an object");
    const auto hash = root.find("unpackedHash");
    if (!hash || hash->getType() != JSON::String) throw lang::Exception("Hash file without unpackedHash");
    InstallRecord record;
    record.unpackedHash = hash->getString();
    record.installedBy = optionalString(root, "installedBy");
    record.sourceGameVersion = optionalString(root, "sourceGameVersion");
    const auto installed = root.find("installedFiles");
    if (!installed || installed->getType() != JSON::Object)
        throw lang::Exception("Hash file without its installed files");
    for (const auto& member : installed->getObject()) {
        const auto path = segmentEntryPath(member.key);
        const JSON& entry = member.value;
        if (!path || *path != member.key || entry.getType() != JSON::Object)
            throw lang::Exception(lang::Format("Hash file entry {0} is not a file of the segment", member.key));
        const auto size = entry.find("size");
        const auto digest = entry.find("sha256");
        // The range is checked before the cast to an unsigned type, where a negative size would
        // become huge. The upper bound lies below 2^53, about 9.007e15, up to which a double holds
        // whole numbers exactly. A SHA-256 digest has 32 bytes, hence 64 digits.
        if (!size || size->getType() != JSON::Number || size->getDouble() < 0 || size->getDouble() > 9e15 ||
            !digest || digest->getType() != JSON::String || digest->getString().size() != 64)
            throw lang::Exception(lang::Format("Hash file entry {0} has no size and digest", member.key));
        record.files[member.key] = {static_cast<uint64_t>(size->getInt()), digest->getString()};
    }
    return record;
}

// Stops at the first file that is missing, changed or unreadable and names it in failure, which
// stays untouched on success. Files in the folder that the record does not name are not noticed.
// Every recorded file is read in full, so the cost grows with the size of the segment.
bool InstallRecord::verify(const std::string& folder, std::string& failure) const {
    for (const auto& [path, file] : files) {
        const std::string full = folder + "/" + path;
        try {
            if (!io::AppDataFileSystem::isFile(full)) {
                failure = path + " is missing";
                return false;
            }
            uint64_t size = 0;
            const std::string digest = fileSha256(full, size);
            if (size != file.size || digest != file.sha256) {
                failure = path + " changed after its install";
                return false;
            }
        } catch (const std::exception& e) {
            failure = path + ": " + e.what();
            return false;
        }
    }
    return true;
}

} // namespace CloudAssets
