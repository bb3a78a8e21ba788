#include "RootedPath.h"

#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Format.h"

namespace io::detail {

namespace {

// Walks the segments the way the kernel resolves them; no symbolic links are assumed.
void refuseClimbing(const std::string& root, const std::string& relative) {
    int depth = 0;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) end = relative.size();
        const std::string_view segment(relative.data() + start, end - start);
        if (segment == "..") {
            if (--depth < 0) throw IOException(lang::Format("Path {0} leads outside of {1}", relative, root));
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        start = end + 1;
    }
}

} // namespace

std::string joinRoot(const std::string& root, const std::string& path) {
    const std::string relative = !path.empty() && path[0] == '/' ? path.substr(1) : path;
    refuseClimbing(root, relative);
    return PathName(root, relative).path();
}

std::string rootedAbsolutePath(const std::string& root, const std::string& path) {
    const std::string normalized = PathName(path).path();
    // Under the root only at a segment boundary: "/r/apple" is not under "/r/app", nor "../x" under ".".
    const bool underRoot = normalized.compare(0, root.size(), root) == 0 &&
                           (root.empty() || root.back() == '/' || normalized.size() == root.size() ||
                            normalized[root.size()] == '/');
    if (underRoot) {
        refuseClimbing(root, normalized.substr(root.size()));
        return normalized;
    }
    return joinRoot(root, normalized);
}

} // namespace io::detail
