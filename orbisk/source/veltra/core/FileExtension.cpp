/*
 * Returns what follows a name's last dot, if at most four characters long.
 */
#include "veltra/core/FileExtension.h"

namespace nbx {

std::string getFileExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot > 5) return "";
    return name.substr(dot + 1);
}

} // namespace nbx
