#include "io/ExcludeFromBackup.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace io {

void setExcludeFromBackupFlag_iOS(const std::string& path, bool exclude) {
    const int result = exclude ? ::setxattr(path.c_str(), EXCLUDE_FROM_BACKUP_ATTRIBUTE, "1", 1, 0)
                               : ::removexattr(path.c_str(), EXCLUDE_FROM_BACKUP_ATTRIBUTE);
    // Clearing an attribute that was never set is not a failure.
    if (result != 0 && !(!exclude && errno == ENODATA))
        throw IOException(lang::Format("setExcludeFromBackupFlag_iOS() FAILED path {0} error:{1}", path,
                                       std::strerror(errno)));
}

} // namespace io
