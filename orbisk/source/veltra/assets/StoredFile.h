#pragma once

#include "veltra/assets/Assets.h"
#include "veltra/core/Exception.h"

#include <cstdint>
#include <string>

namespace nbx::assets::detail {

inline const char* const TAG = "Assets";

// A received file that does not match its record: wrong size or wrong MD5.
class FileCheckFailed : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void throwWrongSize(int64_t expected, uint64_t got);

// Checks the file's size (bytes) and MD5 against the record, then syncs it, moves it onto the local
// file and records its MD5; a failed check throws FileCheckFailed and leaves the local file alone.
// For a completed partial (fromPartial) the partial's key goes in the same registry write as the MD5,
// so that no kill between two writes leaves it behind.
void storeChecked(const std::string& path, uint64_t bytes, const Assets::Info& info, bool fromPartial);

// Paths relative to the app-data root.
void appendFile(const std::string& from, const std::string& to);
void removeQuietly(const std::string& path);

} // namespace nbx::assets::detail
