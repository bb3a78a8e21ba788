#include "cloudassets/SegmentedFileSystem.h"

#include "io/IOException.h"
#include "lang/Format.h"

namespace CloudAssets {

namespace {

std::string withoutLeadingSlash(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

} // namespace

SegmentedFileSystem& SegmentedFileSystem::instance() {
    static SegmentedFileSystem fileSystem;
    return fileSystem;
}

void SegmentedFileSystem::setBacking(std::shared_ptr<Backing> backing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backing = std::move(backing);
}

std::shared_ptr<SegmentedFileSystem::Backing> SegmentedFileSystem::backing() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backing;
}

bool SegmentedFileSystem::exists(const std::string& path) {
    const auto served = backing();
    return served && served->exists(withoutLeadingSlash(path));
}

lang::Ptr<io::InputStream> SegmentedFileSystem::open(const std::string& path) {
    const auto served = backing();
    const std::string name = withoutLeadingSlash(path);
    lang::Ptr<io::InputStream> stream = served && served->exists(name) ? served->open(name) : nullptr;
    if (!stream) throw io::IOException(lang::Format("No installed cloud pack serves {0}", name));
    return stream;
}

} // namespace CloudAssets
