#include "io/AppDataInputStream.h"
#include "io/BundleInputStream.h"

#include "../RootedPath.h"
#include "io/Roots.h"

namespace io {

namespace {

FileInputStream* openUnder(const std::string& root, const std::string& path) {
    return new FileInputStream(detail::joinRoot(root, path));
}

} // namespace

// The base forwards to the file stream, which the member then owns.
AppDataInputStream::AppDataInputStream(const std::string& path)
    : InputStream(openUnder(getAppDataRoot(), path)), m_file(static_cast<FileInputStream*>(stream())) {}

BundleInputStream::BundleInputStream(const std::string& path)
    : InputStream(openUnder(getBundleRoot(), path)), m_file(static_cast<FileInputStream*>(stream())) {}

} // namespace io
