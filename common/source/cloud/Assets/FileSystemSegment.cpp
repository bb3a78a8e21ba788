/*
 * Keeps one named asset segment as a folder under a root: a pack unpacked from an archive, or a
 * plain segment holding one file of its own name. The constructor judges what is on disk and sets
 * m_state; unforced lookups are answered only in the state INSTALLED. An install goes through a
 * staging folder: check the download, write the files and then their record, verify, swap the
 * folder in by rename, adopt the new content, post-process, and only then set the final state.
 * m_lock keeps m_content and the folder it describes in step.
 */
#include "cloud/Assets/FileSystemSegment.h"

#include "assets/DynamicHandler.h"
#include "cloud/Assets/AsyncCache.h"
#include "data/DataFiles.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/IOException.h"
#include "io/MemoryAliasInputStream.h"
#include "io/Roots.h"
#include "io/ZipFileInputStream.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "native/GameVersion.h"
#include "util/JSON.h"
#include "veltra/core/Md5.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace CloudAssets {

namespace {

constexpr const char* TAG = "FileSystemSegment";

// Held around an install's record and the swap that publishes it.
std::recursive_mutex& recordLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The size is checked before anything is read, so an oversized file costs no memory. A failed size
// query throws as well, with the same message. The cap also goes to readAll, since the file could
// grow between the check and the read.
std::vector<uint8_t> readCapped(const std::string& path, uint64_t cap) {
    if (!io::AppDataFileSystem::isFile(path)) throw io::IOException(lang::Format("{0} does not exist", path));
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(io::getAppDataRoot() + path, error);
    if (error || size > cap)
        throw io::IOException(lang::Format("{0} is larger than {1} bytes", path, std::to_string(cap)));
    io::AppDataInputStream in(path);
    return io::InputStream::readAll(in, cap);
}

// A file of a staging folder. The folder is fresh and put in place whole by one rename, which makes
// the whole install a safe save; a file of its own needs no temporary.
void writeFile(const std::string& path, const void* data, size_t size, bool synchronise) {
    const size_t slash = path.rfind('/');
    // An entry such as images/a.png needs its folder first, as open creates only the last part of
    // a path.
    if (slash != std::string::npos) io::AppDataFileSystem::createDirectory(path.substr(0, slash), true);
    const std::string full = io::getAppDataRoot() + path;
    // O_EXCL and O_NOFOLLOW make a file or link already at this path an error, so nothing is
    // written over or through it.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw io::IOException(lang::Format("Cannot create {0}: {1}", path, std::strerror(errno)));
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    bool failed = false;
    // write may take only part of the data, so the loop goes on from done. A call broken off by a
    // signal is tried again, and a result of zero counts as a failure, which keeps the loop from
    // spinning.
    while (done < size && !failed) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        failed = n <= 0;
        if (!failed) done += size_t(n);
    }
    failed = failed || (synchronise && ::fsync(fd) != 0);
    // close comes first in the condition, so the descriptor is released even when a write has
    // already failed.
    if (::close(fd) != 0 || failed)
        throw io::IOException(lang::Format("Cannot write {0}: {1}", path, std::strerror(errno)));
}

std::string md5Hex(const std::vector<uint8_t>& bytes) {
    nbx::Md5 md5;
    md5.update(bytes.data(), bytes.size());
    md5.finalize();
    return md5.hexDigest();
}

// Makes a rename inside the folder last through a power loss. This is best effort: a folder that
// cannot be opened is passed over and the result of fsync is not looked at, since the swap has
// already taken place.
void syncFolder(const std::string& appPath) {
    const int fd = ::open((io::getAppDataRoot() + appPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Swallows the exception because installPack calls this inside its catch block and again after the
// swap, where a failed clean-up must not decide the result of the install.
void removeQuietly(const std::string& path) {
    try {
        if (io::AppDataFileSystem::exists(path)) io::AppDataFileSystem::remove(path);
    } catch (const std::exception&) {
        // A leftover staging folder goes at the next start-up scan.
    }
}

// The paths of a pack's entries, refused when one leaves the segment, repeats or is also a folder.
std::vector<std::string> entryPaths(const io::ZipFileInputStream& zip) {
    // Keeps the archive's order without gaps, so index i is also the zip's entry i. unpack relies
    // on that when it opens entries by index.
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (size_t i = 0; i < zip.getEntryCount(); ++i) {
        const auto path = segmentEntryPath(zip.getEntryName(i));
        if (!path) throw lang::Exception(lang::Format("Unsafe entry path {0}", zip.getEntryName(i)));
        // The normalised path is compared, so /a.png and a.png count as the same entry.
        if (!seen.insert(*path).second) throw lang::Exception(lang::Format("Entry {0} appears twice", *path));
        paths.push_back(*path);
    }
    // Runs once seen is complete, so the order of the entries does not matter. With entries a and
    // a/b.png, the second has the prefix a, which is in seen, and the pack is refused; on disk a
    // cannot be both.
    for (const auto& path : paths)
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            if (seen.count(path.substr(0, slash)))
                throw lang::Exception(lang::Format("Entry {0} is a file and a folder", path.substr(0, slash)));
    return paths;
}

// Tells apart the staging folders of one process, starting at 1; the process id in the folder name
// tells processes apart. The counter is atomic, so installs on several threads get different
// numbers.
uint64_t stagingNumber() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

} // namespace

FileSystemSegment::FileSystemSegment(const std::string& root, const std::string& name, AsyncCache* cache)
    : m_name(name), m_root(root), m_path(root + "/" + name), m_isPack(endsWith(name, ".7z")), m_cache(cache) {
    examine();
}

FileSystemSegment::~FileSystemSegment() = default;

// Sets the first state from the folder alone. No folder gives CLEAR, a pack lacking its hash or
// meta file gives INSTALL_FAILURE, and a record that cannot be read or does not match the files
// gives READ_FAILURE. Content is adopted only after all checks pass.
void FileSystemSegment::examine() {
    if (!io::AppDataFileSystem::isDirectory(m_path)) {
        // Every asset not downloaded yet is here: the normal state of a fresh start.
        KESTRA_LOG(TAG, lang::log::INFO, "No segment path for %s segment path %s", m_name.c_str(), m_path.c_str());
        m_state = CLEAR;
        return;
    }
    const std::string hashPath = m_path + "/" + hashFileName();
    const bool hasHash = io::AppDataFileSystem::isFile(hashPath);
    if (m_isPack && (!hasHash || !io::AppDataFileSystem::isFile(m_path + "/" + metaFileName()))) {
        m_state = INSTALL_FAILURE;
        return;
    }
    // Only a plain segment gets here without a hash file; it keeps the state the object started
    // with.
    if (!hasHash) return;
    Content content;
    try {
        const std::vector<uint8_t> text = readCapped(hashPath, InstallRecord::MAX_SIZE);
        content.record = InstallRecord::parse(std::string(text.begin(), text.end()));
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Failed to read hash for segment %s", m_name.c_str());
        KESTRA_LOG(TAG, lang::log::ERROR, "Failed to create segment %s from existing data!", m_name.c_str());
        m_state = READ_FAILURE;
        return;
    }
    std::string failure;
    try {
        if (m_isPack) {
            const Content meta = readMeta(m_path);
            content.files = meta.files;
            content.hasFileList = meta.hasFileList;
            content.sourceGameVersion = meta.sourceGameVersion;
            // The meta file and the record must agree: a listed file the record lacks could not be
            // verified. The hash file is excepted, because readMeta adds it to the list and the
            // record does not cover itself.
            for (const auto& listed : content.files)
                if (listed != hashFileName() && !content.record.files.count(listed))
                    failure = listed + " is listed but not installed";
        } else {
            content.files = {m_name};
        }
        if (failure.empty()) content.record.verify(m_path, failure);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Failed to read meta data for segment %s", m_name.c_str());
        failure = e.what();
    }
    if (!failure.empty()) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Failed to create segment %s from existing data! %s", m_name.c_str(),
                   failure.c_str());
        m_state = READ_FAILURE;
        return;
    }
    // Copied out first, because content is moved from on the next line.
    const std::string source = content.sourceGameVersion;
    adopt(std::move(content));
    m_state = servedState(source);
}

// For segments found on disk. A failure here only changes the state and leaves the folder alone,
// whereas installPack erases a fresh install whose post-processing fails.
void FileSystemSegment::postProcessExisting() {
    if (m_state != INSTALLED) return;
    try {
        postProcess();
    } catch (const std::exception&) {
        m_state = POSTPROCESS_FAILURE;
    }
}

// Serves both the installed folder and a staging folder, hence the argument. The record in the
// result stays empty; callers copy the other fields into their own Content.
FileSystemSegment::Content FileSystemSegment::readMeta(const std::string& folder) const {
    Content content;
    const lang::Ptr<io::InputStream> in = new io::AppDataInputStream(folder + "/" + metaFileName());
    const std::shared_ptr<util::JSON> meta = loadJSONDataFile(in.ptr(), false);
    if (meta->getType() != util::JSON::Object) throw lang::Exception("The meta file is not an object");
    const auto files = meta->find("files");
    // A list of another type counts as absent.
    if (files && files->getType() == util::JSON::Array) {
        content.hasFileList = true;
        for (const util::JSON& element : files->getArray()) {
            if (element.getType() != util::JSON::String) continue;
            const auto path = segmentEntryPath(element.getString());
            // The listed path must already be in its normal form. /a.png would become a.png and is
            // refused, because contains later compares the listed text exactly.
            if (!path || *path != element.getString())
                throw lang::Exception(lang::Format("The meta file lists {0}, outside the pack", element.getString()));
            content.files.insert(*path);
        }
        // The hash file belongs to every listed pack, as its install wrote it.
        content.files.insert(hashFileName());
    }
    const auto source = meta->find("sourceGameVersion");
    if (source && source->getType() == util::JSON::String) content.sourceGameVersion = source->getString();
    return content;
}

// Plain segments have no meta file to carry a version, so they are served as they are. A pack made
// for another game version is kept on disk as NEEDS_UPDATE, but unforced lookups pass it over.
int32_t FileSystemSegment::servedState(const std::string& sourceVersion) const {
    if (!m_isPack) return INSTALLED;
    if (GameVersion::compare(GameVersion(sourceVersion), GameVersion(GAME_VERSION)) == 0) return INSTALLED;
    // Packs of 5.3.1 were made for 5.3.2 as well.
    if (sourceVersion == "5.3.1" && std::string(GAME_VERSION) == "5.3.2") return INSTALLED;
    return NEEDS_UPDATE;
}

// installPack calls this with m_lock already held, so the lock has to be recursive. Only packs
// with a file list enter their paths in the cache; other segments are bound when a path is opened
// or installed.
void FileSystemSegment::adopt(Content content) {
    std::lock_guard lock(m_lock);
    m_installedBy = content.record.installedBy;
    m_content = std::move(content);
    // A path that an earlier pack serves stays with it.
    if (m_cache && m_content.hasFileList)
        for (const auto& path : m_content.files)
            m_cache->add(path, m_name);
}

// Worked out from the name on first use, with 0 meaning not yet known. _sheets_ is tested before
// _audio_, so a name with both is GRAPHICS.
int32_t FileSystemSegment::getKind() const {
    if (m_kind == 0) {
        int32_t kind = PLAIN;
        if (m_isPack)
            kind = m_name.find("_sheets_") != std::string::npos  ? GRAPHICS
                   : m_name.find("_audio_") != std::string::npos ? AUDIO
                                                                 : DATA;
        m_kind = kind;
    }
    return m_kind;
}

std::string FileSystemSegment::getHash() const {
    std::lock_guard lock(m_lock);
    return m_content.record.unpackedHash;
}

// Does not check the path itself: postProcess and InstalledSegments ask contains first. The lock
// keeps the folder from being swapped while the file is opened.
lang::Ptr<io::InputStream> FileSystemSegment::open(const std::string& path, bool force) {
    if (!force && m_state != INSTALLED) return nullptr;
    std::lock_guard lock(m_lock);
    return new io::AppDataInputStream(m_path + "/" + path);
}

// With force the state is ignored, which postProcess needs because it runs before an install
// reaches INSTALLED. A file list, when there is one, decides alone, without a look at the disk.
bool FileSystemSegment::contains(const std::string& path, bool force) const {
    if (!force && m_state != INSTALLED) return false;
    std::lock_guard lock(m_lock);
    if (m_content.hasFileList) return m_content.files.count(path) != 0;
    // Only paths inside the segment are looked for on disk.
    const auto inside = segmentEntryPath(path);
    // The path must equal its normal form, so /a.png is not found although a.png may be there.
    return inside && *inside == path && io::AppDataFileSystem::isFile(m_path + "/" + path);
}

// The root must exist before a staging folder can be renamed within it. The exchange moves only
// NOT_INITIALIZED to CLEAR, so a segment in another state keeps it.
void FileSystemSegment::prepareInstall() {
    io::AppDataFileSystem::createDirectory(m_root, true);
    int32_t expected = NOT_INITIALIZED;
    m_state.compare_exchange_strong(expected, CLEAR);
}

// Sizes and digests are taken from the unpacked bytes in memory, not from the written files, so
// the later verify compares the disk with what the archive held.
void FileSystemSegment::unpack(const std::vector<uint8_t>& archive, const std::string& folder,
                               InstallRecord& record) const {
    const lang::Ptr<io::InputStream> in = new io::MemoryAliasInputStream(archive.data(), archive.size(), m_name);
    const lang::Ptr<io::ZipFileInputStream> zip = new io::ZipFileInputStream(in.ptr());
    const std::vector<std::string> paths = entryPaths(*zip);
    for (size_t i = 0; i < paths.size(); ++i) {
        const lang::Ptr<io::ZipEntryInputStream> entry = zip->openEntry(i);
        if (!entry) throw lang::Exception(lang::Format("Entry {0} cannot be extracted", paths[i]));
        const uint8_t* data = entry->data();
        const size_t size = static_cast<size_t>(entry->available());
        // Empty entries are written too: an empty file replaces the old one.
        writeFile(folder + "/" + paths[i], data, size, false);
        record.files[paths[i]] = {size, sha256Hex(data, size)};
    }
}

// Staging lies under the same root because rename works only within one file system. With an
// install in place the two folders trade names, so the old one ends up under the staging name;
// otherwise staging simply becomes the segment.
void FileSystemSegment::swapIn(const std::string& staging) {
    const std::string from = io::getAppDataRoot() + staging;
    const std::string to = io::getAppDataRoot() + m_path;
    // One rename either way, so a kill leaves the old install or the new one.
    const int result = io::AppDataFileSystem::isDirectory(m_path)
                           ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE)
                           : ::rename(from.c_str(), to.c_str());
    if (result != 0) throw io::IOException(lang::Format("Cannot put {0} in place: {1}", m_path, std::strerror(errno)));
    syncFolder(m_root);
}

// Returns true once the new folder is in place and post-processed, even if its version makes the
// state NEEDS_UPDATE. On failure before the swap, the folder and m_content of an earlier install
// are left as they were and only the state changes.
bool FileSystemSegment::installPack(const std::string& archivePath, const std::string& hash) {
    // Set before any work, so unforced lookups skip the segment for the whole install.
    m_state = UNPACKING;
    const std::string staging =
        m_root + "/" + STAGING_PREFIX + m_name + "." + std::to_string(::getpid()) + "." + std::to_string(stagingNumber());
    int32_t result = INSTALLED;
    try {
        const std::vector<uint8_t> download = readCapped(archivePath, MAX_ARCHIVE_SIZE);
        // The expected hash is put in lower case so that one given in capitals still matches a
        // lower-case digest.
        if (md5Hex(download) != lower(hash)) throw lang::Exception("The download does not match its hash");
        // An earlier process with the same id may have left this folder, and writeFile refuses
        // files that exist.
        removeQuietly(staging);
        io::AppDataFileSystem::createDirectory(staging, true);
        Content content;
        content.record.unpackedHash = hash;
        content.record.installedBy = GAME_VERSION;
        if (m_isPack) {
            unpack(download, staging, content.record);
            const Content meta = readMeta(staging);
            for (const auto& listed : meta.files)
                if (listed != hashFileName() && !content.record.files.count(listed))
                    throw lang::Exception(lang::Format("The meta file lists {0}, which the pack lacks", listed));
            content.files = meta.files;
            content.hasFileList = meta.hasFileList;
            content.sourceGameVersion = meta.sourceGameVersion;
        } else {
            writeFile(staging + "/" + m_name, download.data(), download.size(), false);
            content.record.files[m_name] = {download.size(), sha256Hex(download.data(), download.size())};
            content.files = {m_name};
        }
        // This name is reserved for the record written below, which must be the installer's own.
        if (content.record.files.count(hashFileName()))
            throw lang::Exception(lang::Format("The pack brings its own {0}", hashFileName()));
        content.record.sourceGameVersion = content.sourceGameVersion;
        result = servedState(content.sourceGameVersion);
        // Written last and synced: a folder with a hash file is a whole install.
        const std::string recordText = content.record.toJson();
        writeFile(staging + "/" + hashFileName(), recordText.data(), recordText.size(), true);
        std::string failure;
        // Reads the staged files back, so a bad write is caught while the old install is still in
        // place.
        if (!content.record.verify(staging, failure)) throw lang::Exception(lang::Format("{0}", failure));
        // The order is the shared record lock first, then m_lock. Both stay held over the swap and
        // adopt, so a reader under m_lock never sees the new folder with the old file list.
        std::lock_guard records(recordLock());
        std::lock_guard lock(m_lock);
        swapIn(staging);
        adopt(std::move(content));
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Processing file %s failed %s", archivePath.c_str(), e.what());
        removeQuietly(staging);
        m_state = INSTALL_FAILURE;
        return false;
    }
    // After the swap the staging folder holds the install it replaced.
    removeQuietly(staging);
    try {
        postProcess();
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Exception while subprocessing %s", e.what());
        KESTRA_LOG(TAG, lang::log::ERROR, "Serious process failure!");
        try {
            // erase sets NOT_INITIALIZED itself; the handler below sets a state only because a
            // throwing erase does not get that far.
            erase();
        } catch (const std::exception&) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Error while cleaning up");
            m_state = INSTALL_FAILURE;
        }
        return false;
    }
    // Comes after postProcess, so the files are served only once the load list has been handled.
    m_state = result;
    return true;
}

// Registers the load list of a graphics pack. game_sheets_480x320.7z gives the prefix game and the
// profile 480x320, hence images/480x320/loadlist_game.json. Other segments need nothing, and a
// missing list is logged without failing the install.
void FileSystemSegment::postProcess() {
    if (!m_isPack) return;
    const size_t at = m_name.find("_sheets_");
    if (at == std::string::npos) return;
    const std::string prefix = m_name.substr(0, at);
    const size_t from = at + std::string("_sheets_").size();
    // The 3 is the length of .7z, which m_isPack guarantees. In the example the name has 22
    // characters and from is 12, leaving 22 - 3 - 12 = 7 for 480x320.
    const std::string profile = m_name.substr(from, m_name.size() - 3 - from);
    const std::string loadList = "images/" + profile + "/loadlist_" + prefix + ".json";
    if (!contains(loadList, true)) {
        KESTRA_LOG(TAG, lang::log::ERROR, "%s graphics pack without loadlist!!!", m_name.c_str());
        return;
    }
    const lang::Ptr<io::InputStream> in = open(loadList, true);
    DynamicHandler::registerLoadList(in.ptr());
}

// The state is set last: if the removal throws, NOT_INITIALIZED is not reached and the caller has
// to deal with it. Paths bound in the cache are not touched here; InstalledSegments::removeSegment
// drops them.
void FileSystemSegment::erase() {
    std::lock_guard lock(m_lock);
    m_content.files.clear();
    m_content.record = InstallRecord();
    m_installedBy.clear();
    if (io::AppDataFileSystem::exists(m_path)) io::AppDataFileSystem::remove(m_path);
    m_state = NOT_INITIALIZED;
}

} // namespace CloudAssets
