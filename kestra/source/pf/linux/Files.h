#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pf::linux {

// Reads at most limit bytes of a file, without following a link unless asked to (for the system's own
// files); 0 or the errno of the failure.
int readWholeFile(const std::string& path, std::vector<char>& bytes, size_t limit, bool followLinks = false);
// Saves name under the app data root through the safe-save stream (a locked temporary of its own,
// mode 0600, synchronised, renamed over the file); io::IOException on failure, after which the file
// is as it was.
void saveAppDataFile(const std::string& name, const void* data, size_t size);

} // namespace pf::linux
