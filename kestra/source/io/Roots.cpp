/*
 * Holds the process-wide root directories in one static object created on first use.
 */
#include "io/Roots.h"

#include "io/PathName.h"

namespace io {

namespace {

struct Roots {
    std::string bundle = ".";
    std::string appData = ".";
    std::string cache;
};

Roots& roots() {
    static Roots r;
    return r;
}

} // namespace

const std::string& getBundleRoot() {
    return roots().bundle;
}
void setBundleRoot(const std::string& root) {
    roots().bundle = root;
}
const std::string& getAppDataRoot() {
    return roots().appData;
}
void setAppDataRoot(const std::string& root) {
    roots().appData = root;
}
void setCacheRoot(const std::string& root) {
    roots().cache = root;
}

const std::string& getCacheRoot() {
    Roots& r = roots();
    // Derived once and then kept, so set the app data root before the first call. With the default
    // ".", the result is "Kestra-Cache/". Setting an empty cache root makes the next call derive
    // it again.
    if (r.cache.empty()) r.cache = PathName(r.appData, std::string("Kestra-Cache/")).path();
    return r.cache;
}

} // namespace io
