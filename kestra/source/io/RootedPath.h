#pragma once

#include <string>

namespace io::detail {

// root joined with path (one leading "/" of path dropped), normalised. Throws io::IOException
// when the path climbs above the root.
std::string joinRoot(const std::string& root, const std::string& path);

// path normalised, kept as it is when it already lies under root, else joined to root; the same
// refusal applies to what lies below the root.
std::string rootedAbsolutePath(const std::string& root, const std::string& path);

} // namespace io::detail
