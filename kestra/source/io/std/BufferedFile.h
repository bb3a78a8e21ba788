#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace io::detail {

// fwrite of count bytes: count when all went out, 0 on a short write without an error,
// io::IOException "Failed to write {0} bytes to {1}" when the handle reports one.
size_t writeBuffered(FILE* file, const void* data, size_t count, const std::string& path);

} // namespace io::detail
