#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace CloudAssets {

// A segment name is one path component of its own: not empty, no "/", "\", ":" or NUL, not "." or "..",
// and not hidden (installs stage in hidden folders beside the segments).
bool isSegmentName(const std::string& name);
// A path inside a segment as a pack names it: one leading "/" or "\" is dropped; the rest must be
// relative components without "..", ".", empty parts, "\", ":" (drives, schemes) or NUL. Nothing when
// it is not.
std::optional<std::string> segmentEntryPath(const std::string& path);
// The name without its last extension ("a.b.7z" gives "a.b"; a name without "." is its own base).
std::string baseName(const std::string& name);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256Hex(const void* data, size_t size);

// What an install left in a segment: its hash file, base + ".hash.json", a JSON object of the
// download's hash, the installing and the source game versions, and every installed file with its
// size and SHA-256, so that the files are verified before any of them is served.
struct InstallRecord {
    struct File {
        uint64_t size = 0;
        std::string sha256;
    };

    std::string unpackedHash;
    std::string installedBy;
    std::string sourceGameVersion;
    // Path in the segment -> what was written.
    std::map<std::string, File> files;

    // Compact JSON text.
    std::string toJson() const;
    // Throws lang::Exception naming what is wrong: not JSON, no String "unpackedHash", a file entry of
    // another form or an unsafe path.
    static InstallRecord parse(const std::string& text);
    // Whether every recorded file of the folder (app-data path) has its size and digest; the first
    // mismatch is named in failure.
    bool verify(const std::string& folder, std::string& failure) const;

    // Hash files beyond this are refused unread.
    static constexpr uint64_t MAX_SIZE = 16 << 20;
};

} // namespace CloudAssets
