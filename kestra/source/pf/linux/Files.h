#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pf::linux {

// Reads at most limit bytes of a file (without following a link); 0 or the errno of the failure.
int readWholeFile(const std::string& path, std::vector<char>& bytes, size_t limit);
// Writes "<path>.tmp" with mode 0600, syncs it and renames it over the path; 0 or the errno of the
// failure, after which the path is as it was.
int writeFileSafely(const std::string& path, const std::vector<char>& bytes);

} // namespace pf::linux
