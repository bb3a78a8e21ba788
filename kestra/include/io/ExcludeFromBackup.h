#pragma once

#include <string>

namespace io {

// The extended attribute that tells backup tools to leave a file out; its value is "1".
inline constexpr const char* EXCLUDE_FROM_BACKUP_ATTRIBUTE = "user.kestra.exclude-from-backup";

// Sets or clears the attribute on path; io::IOException when the file system refuses.
void setExcludeFromBackupFlag_iOS(const std::string& path, bool exclude);

} // namespace io
