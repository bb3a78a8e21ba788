/*
 * Forwards file and segment calls to a replaceable backing held behind a mutex. Each call takes
 * its own shared_ptr to the backing under the lock and then works with the lock released, so a
 * backing replaced in the middle of a call lives until that call ends. With no backing set,
 * queries answer false, 0, an empty string or null, while open throws.
 */
#include "cloudassets/SegmentedFileSystem.h"

#include "io/IOException.h"
#include "lang/Format.h"

namespace CloudAssets {

namespace {

std::string withoutLeadingSlash(const std::string& path) {
    // Drops one slash at most: "/a/b" becomes "a/b", but "//a" becomes "/a".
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
    lang::Ptr<io::InputStream> stream = served ? served->open(name) : nullptr;
    // A missing backing and a backing that returns no stream end in the same exception, so callers
    // never receive null from here.
    if (!stream) throw io::IOException(lang::Format("No installed cloud pack serves {0}", name));
    return stream;
}

bool SegmentedFileSystem::isCached(const std::string& path) {
    const auto served = backing();
    return served && served->isCached(withoutLeadingSlash(path));
}

lang::Ptr<io::InputStream> SegmentedFileSystem::openFromSegment(const std::string& name, const std::string& path) {
    const auto served = backing();
    // Unlike open, this hands null back to the caller, who has to check for it.
    return served ? served->openFromSegment(name, withoutLeadingSlash(path)) : nullptr;
}

void SegmentedFileSystem::addSegment(const std::string& name) {
    // Without a backing the name is dropped, not kept for one that is set later.
    if (const auto served = backing()) served->addSegment(name);
}

bool SegmentedFileSystem::hasSegment(const std::string& name) {
    const auto served = backing();
    return served && served->hasSegment(name);
}

bool SegmentedFileSystem::installSegment(const std::string& name, const std::string& archivePath,
                                         const std::string& hash) {
    const auto served = backing();
    return served && served->installSegment(name, archivePath, hash);
}

bool SegmentedFileSystem::removeSegment(const std::string& name, bool deleteFiles) {
    const auto served = backing();
    return served && served->removeSegment(name, deleteFiles);
}

int SegmentedFileSystem::getSegmentState(const std::string& name) {
    const auto served = backing();
    // The 0 given without a backing can't be told apart from a 0 reported by the backing itself.
    return served ? served->getSegmentState(name) : 0;
}

std::string SegmentedFileSystem::getSegmentHash(const std::string& name) {
    const auto served = backing();
    return served ? served->getSegmentHash(name) : std::string();
}

} // namespace CloudAssets
