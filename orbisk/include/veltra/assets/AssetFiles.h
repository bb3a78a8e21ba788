#pragma once

#include "veltra/assets/Assets.h"
#include "veltra/core/ContentCache.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nbx::assets {

// Paths relative to the app-data root.
inline constexpr char ASSETS_FOLDER[] = "assets_service/";
std::string localPath(const std::string& name);
// Receives a download before it replaces the local file.
std::string temporaryPath(const std::string& name);
// An interrupted download, kept for resuming.
std::string partialPath(const std::string& name);

// MD5 texts of either case name the same digest.
bool sameHash(const std::string& a, const std::string& b);

// The MD5 of the asset's local file, read in blocks of 1024 bytes.
std::string calculateChecksum(const Assets::Info& info);
// The same for any file under the app-data root.
std::string calculateFileChecksum(const std::string& path);

// A blocking GET of url into writer with the extra "Name: value" header lines; returns the status,
// 200 or 206. Another status throws nbx::Exception with that code; transport failures and refused
// writes come out as net::HttpRequestException. A body running past maxBytes is cut off and fails
// with the size message.
int32_t loadResource(const std::string& url, HttpDataWriter& writer, const std::vector<std::string>& headerLines,
                     uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

} // namespace nbx::assets
