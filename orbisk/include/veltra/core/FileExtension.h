#pragma once

#include <string>

namespace nbx {

// The text after the last "." when at most four characters follow it; else "".
std::string getFileExtension(const std::string& name);

} // namespace nbx
