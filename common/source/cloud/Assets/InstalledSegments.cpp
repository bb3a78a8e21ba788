/*
 * Holds the table of installed segments and finds the one that serves a path. The first call that
 * needs the table scans the root folder; after that m_segments maps names to segments, m_order
 * fixes the search order, and m_cache binds paths to segment names. A lookup tries the binding
 * first and searches the table only without a usable one. m_lock guards the table and is taken
 * again by nested calls, so it must be recursive; post-processing and unpacking run outside it.
 */
#include "cloud/Assets/InstalledSegments.h"

#include "assets/DynamicHandler.h"
#include "io/AppDataFileSystem.h"
#include "io/DirEntry.h"
#include "lang/Log.h"

#include <algorithm>

namespace CloudAssets {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

InstalledSegments::InstalledSegments() = default;

void InstalledSegments::scanOnce() {
    std::vector<lang::Ptr<FileSystemSegment>> made;
    {
        std::lock_guard lock(m_lock);
        if (m_scanned) return;
        // Set before the scan, so a scan that stops on an error is not repeated by each later
        // call.
        m_scanned = true;
        for (const auto& name : scan())
            if (!m_segments.count(name)) made.push_back(enter(name));
    }
    // Done after the lock is released: post-processing registers load lists, and that registry
    // looks files up under a lock of its own. Holding both could deadlock.
    for (const auto& segment : made)
        segment->postProcessExisting();
}

// The caller holds m_lock and has checked that the name is new; a repeat would leave the name
// twice in m_order. The constructor hashes the files of an installed segment, so this can take a
// while.
lang::Ptr<FileSystemSegment> InstalledSegments::enter(const std::string& name) {
    lang::Ptr<FileSystemSegment> segment = new FileSystemSegment(ROOT, name, &m_cache);
    m_segments[name] = segment;
    m_order.push_back(name);
    return segment;
}

// Returns the names found before an error, so one bad folder does not lose the earlier ones.
std::vector<std::string> InstalledSegments::scan() {
    std::vector<std::string> names;
    try {
        if (!io::AppDataFileSystem::isDirectory(ROOT)) {
            io::AppDataFileSystem::createDirectory(ROOT, true);
            return names;
        }
        for (const io::DirEntry& entry : io::AppDataFileSystem::enumerate(ROOT, "*", io::DirEntry::TYPE_DIRECTORY, false)) {
            const std::string& name = entry.name;
            const std::string folder = std::string(ROOT) + "/" + name;
            // What an interrupted install left: the old or the new folder is in place already.
            if (name.rfind(FileSystemSegment::STAGING_PREFIX, 0) == 0) {
                io::AppDataFileSystem::remove(folder);
                continue;
            }
            if (!isSegmentName(name)) continue;
            // A pack folder counts only with its hash file, for game.7z the file
            // game.7z/game.hash.json. A plain folder is taken without one.
            if (!endsWith(name, ".7z") || io::AppDataFileSystem::isFile(folder + "/" + baseName(name) + ".hash.json"))
                names.push_back(name);
        }
    } catch (const std::exception& e) {
        KESTRA_LOG("FileSystemSegment", lang::log::ERROR, "Scanning %s stopped: %s", ROOT, e.what());
    }
    return names;
}

void InstalledSegments::addSegment(const std::string& name) {
    if (!isSegmentName(name)) {
        KESTRA_LOG("FileSystemSegment", lang::log::ERROR, "Refusing segment name %s", name.c_str());
        return;
    }
    // The scan comes first, so a segment already on disk enters through it and is then found in
    // the table below.
    scanOnce();
    lang::Ptr<FileSystemSegment> made;
    {
        std::lock_guard lock(m_lock);
        if (m_segments.count(name)) return;
        made = enter(name);
    }
    made->postProcessExisting();
}

lang::Ptr<FileSystemSegment> InstalledSegments::getSegment(const std::string& name) {
    scanOnce();
    std::lock_guard lock(m_lock);
    const auto found = m_segments.find(name);
    return found == m_segments.end() ? nullptr : found->second;
}

bool InstalledSegments::hasSegment(const std::string& name) {
    return getSegment(name) != nullptr;
}

// The first segment in m_order that holds the path wins. Unforced contains makes segments that are
// not INSTALLED count as not having it.
lang::Ptr<FileSystemSegment> InstalledSegments::findSegment(const std::string& path) {
    scanOnce();
    std::lock_guard lock(m_lock);
    for (const auto& name : m_order) {
        // enter and removeSegment change m_order and m_segments together, so this index does not
        // create an empty entry.
        const lang::Ptr<FileSystemSegment>& segment = m_segments[name];
        if (segment->contains(path, false)) return segment;
    }
    return nullptr;
}

// A bound segment is returned without asking whether it holds the path or is installed, so callers
// must still call contains. A binding to a name no longer in the table is passed over in favour of
// a search. cached tells the caller whether the binding was used.
lang::Ptr<FileSystemSegment> InstalledSegments::servingSegment(const std::string& path, bool& cached) {
    scanOnce();
    std::lock_guard lock(m_lock);
    const std::string name = m_cache.get(path);
    cached = false;
    if (!name.empty()) {
        const auto found = m_segments.find(name);
        if (found != m_segments.end()) {
            cached = true;
            return found->second;
        }
    }
    return findSegment(path);
}

bool InstalledSegments::exists(const std::string& path) {
    // The same rule as open: a path bound to a segment is that segment's alone.
    bool cached = false;
    const lang::Ptr<FileSystemSegment> segment = servingSegment(path, cached);
    return segment && segment->contains(path, false);
}

lang::Ptr<io::InputStream> InstalledSegments::open(const std::string& path) {
    bool cached = false;
    const lang::Ptr<FileSystemSegment> segment = servingSegment(path, cached);
    if (!segment || !segment->contains(path, false)) return nullptr;
    // Binds a path found by searching, so the next lookup goes straight to this segment.
    if (!cached) m_cache.set(path, segment->getName());
    return segment->open(path, false);
}

bool InstalledSegments::isCached(const std::string& path) {
    scanOnce();
    return !m_cache.get(path).empty();
}

// The path is bound to the named segment before contains is asked, so the binding stands even when
// nullptr is returned.
lang::Ptr<io::InputStream> InstalledSegments::openFromSegment(const std::string& name, const std::string& path) {
    const lang::Ptr<FileSystemSegment> segment = getSegment(name);
    if (!segment) return nullptr;
    m_cache.set(path, name);
    return segment->contains(path, false) ? segment->open(path, false) : nullptr;
}

// The name is not checked against the table; servingSegment falls back to a search if it is not
// there.
void InstalledSegments::cachePath(const std::string& path, const std::string& name) {
    m_cache.set(path, name);
}

// A refused name is not entered by addSegment, so getSegment finds nothing and the install ends
// with false.
bool InstalledSegments::installSegment(const std::string& name, const std::string& archivePath,
                                       const std::string& hash) {
    addSegment(name);
    const lang::Ptr<FileSystemSegment> segment = getSegment(name);
    if (!segment) return false;
    // Outside the table's lock: lookups go on while the segment unpacks, and do not see it.
    segment->prepareInstall();
    const bool installed = segment->installPack(archivePath, hash);
    // A plain segment holds one file with the segment's own name, so path and name are the same
    // here. adopt binds only packs with a file list.
    if (!segment->isPack()) m_cache.set(name, name);
    return installed;
}

// Without deleteFiles only the table entry goes and the folder stays on disk. If erase throws, the
// segment is still in the table.
bool InstalledSegments::removeSegment(const std::string& name, bool deleteFiles) {
    scanOnce();
    int32_t kind = 0;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_segments.find(name);
        if (found == m_segments.end()) return false;
        // A counted copy, so the segment outlives the removal of its table entry.
        const lang::Ptr<FileSystemSegment> segment = found->second;
        if (deleteFiles) segment->erase();
        kind = segment->getKind();
        m_segments.erase(found);
        m_order.erase(std::find(m_order.begin(), m_order.end(), name));
        // Bindings to the removed segment are dropped, so its paths are searched for again.
        m_cache.removeValue(name);
    }
    // Outside the table's lock: the load-list registry looks files up under its own.
    if (kind == FileSystemSegment::GRAPHICS) DynamicHandler::clearLoadListCache();
    return true;
}

int InstalledSegments::getSegmentState(const std::string& name) {
    const lang::Ptr<FileSystemSegment> segment = getSegment(name);
    // An unknown segment reports state 0.
    return segment ? segment->getState() : 0;
}

std::string InstalledSegments::getSegmentHash(const std::string& name) {
    const lang::Ptr<FileSystemSegment> segment = getSegment(name);
    return segment ? segment->getHash() : std::string();
}

} // namespace CloudAssets
