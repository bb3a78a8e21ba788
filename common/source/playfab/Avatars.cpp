/*
 * Downloads avatar pictures one at a time on a background thread and stores them as JPEG files in
 * a cache folder. A queued request waits until update finds no download running and starts it; the
 * finished id is then offered by each update until forget removes it. The mutex guards the queue,
 * the running and finished ids and the thread handle, while the transfer and the picture work run
 * outside it.
 */
#include "playfab/Avatars.h"

#include "img/ImageReader.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayInputStream.h"
#include "io/CacheFileSystem.h"
#include "io/FileFormat.h"
#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "net/HttpRequest.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <vector>

namespace playfab {

namespace {

// Returning false cancels the transfer, so a body past the cap is not read to its end.
bool withinPictureCap(double, double received, double, double) {
    return received <= static_cast<double>(Avatars::MAX_PICTURE_BYTES);
}

// Throws for any status but 200, so the body of an error page never reaches the image reader.
std::string readPicture(const std::string& url) {
    lang::Ptr<net::HttpRequest> request(new net::HttpRequest);
    request->setTimeout(Avatars::DOWNLOAD_TIMEOUT_MS);
    request->setProgressCallback(&withinPictureCap);
    net::HttpResponse response = request->get(url);
    if (response.status != 200) throw lang::Exception("no picture at the address");
    return std::move(response.body);
}

// Writes the picture as a JPEG beside the target and renames it over it, so a picture that is there is
// whole.
void storePicture(const std::string& bytes, const std::string& path) {
    lang::Ptr<io::ByteArrayInputStream> stream(new io::ByteArrayInputStream(bytes.data(), bytes.size()));
    // The format is detected from the bytes themselves; the address has no say in it.
    const io::FileFormat format = io::detectFileFormat(*stream);
    img::ImageReader reader(stream, format);
    // Checked before readSurface, so an empty or oversized picture is refused before its pixels
    // are read.
    if (reader.getWidth() == 0 || reader.getHeight() == 0 || reader.getWidth() > Avatars::MAX_PICTURE_SIDE ||
        reader.getHeight() > Avatars::MAX_PICTURE_SIDE)
        throw lang::Exception("picture size");
    const SurfaceFormat pixelFormat(SurfaceFormat::A8R8G8B8);
    std::vector<uint8_t> pixels;
    reader.readSurface(pixels, pixelFormat);

    // Process id and counter keep two writers from sharing a temporary file: the first picture in
    // process 4711 ends in ".jpg.4711-1.part".
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        path + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".part";
    try {
        {
            // The inner block drops this stream reference before the rename, so the writing is
            // over when the file takes its final name.
            const lang::Ptr<io::OutputStream> out = io::CacheFileSystem::createOutputStream(temporary, false);
            img::ImageWriter::write(*out, io::FILEFORMAT_JPG, pixels.data(), reader.getWidth(), reader.getHeight(),
                                    pixelFormat);
        }
        io::CacheFileSystem::rename(temporary, path);
    } catch (...) {
        // Removes a partly written file, then passes the error on to fetch, which logs it.
        if (io::CacheFileSystem::exists(temporary)) io::CacheFileSystem::remove(temporary);
        throw;
    }
}

} // namespace

std::string Avatars::cachePath(const std::string& id) {
    return std::string(FOLDER) + "/avatar" + id + ".jpg";
}

// The download thread uses this object, so it has to end first. Requests still waiting are
// dropped.
Avatars::~Avatars() {
    waitForDownload();
}

// Duplicates are not filtered out. A repeated id whose picture was stored finds the file in fetch
// and needs no second transfer.
void Avatars::queue(const std::string& id, const std::string& url) {
    lang::MutexLock lock(mutex);
    waiting.emplace_back(id, url);
}

void Avatars::update(const std::function<void(const std::string&)>& offer) {
    std::vector<std::string> ids;
    {
        lang::MutexLock lock(mutex);
        // The worker clears running in its last locked section. Seeing it empty here means the
        // worker no longer needs the mutex, so joining it below with the lock held cannot
        // deadlock.
        if (!waiting.empty() && running.empty()) {
            // A copy, not a reference, because the next line erases the element.
            const auto [id, url] = waiting.front();
            waiting.erase(waiting.begin());
            // The one before has ended: it left running before this frame.
            if (last && last->joinable()) last->join();
            last = new lang::Thread([this, id = id, url = url] { download(id, url); }, false);
            running[id] = last;
        }
        for (const auto& [id, done] : downloaded)
            ids.push_back(id);
    }
    // Outside the lock: the sheets read the cache, and a download may be storing meanwhile.
    for (const std::string& id : ids)
        offer(id);
}

// Ends the offers for this id; the picture file stays in the cache.
void Avatars::forget(const std::string& id) {
    lang::MutexLock lock(mutex);
    downloaded.erase(id);
}

bool Avatars::downloading() {
    lang::MutexLock lock(mutex);
    return !running.empty();
}

// The handle is copied under the lock but joined outside it, because the download needs the mutex
// to finish.
void Avatars::waitForDownload() {
    lang::Ptr<lang::Thread> thread;
    {
        lang::MutexLock lock(mutex);
        thread = last;
    }
    if (thread && thread->joinable()) thread->join();
}

std::vector<std::string> Avatars::downloadedIds() {
    lang::MutexLock lock(mutex);
    std::vector<std::string> ids;
    for (const auto& [id, done] : downloaded)
        ids.push_back(id);
    return ids;
}

// The id leaves running on failure too, otherwise no later request would start. A failed id is not
// offered and not queued again.
void Avatars::download(const std::string& id, const std::string& url) {
    const bool stored = fetch(id, url);
    lang::MutexLock lock(mutex);
    running.erase(id);
    if (stored) downloaded[id] = true;
}

bool Avatars::fetch(const std::string& id, const std::string& url) {
    // Messages of the transfer may quote the address, which may carry a token: only the step is told.
    const char* step = "the cache folder";
    try {
        if (!io::CacheFileSystem::exists(FOLDER)) io::CacheFileSystem::createDirectory(FOLDER, false);
        const std::string path = cachePath(id);
        // An empty address counts as success although no file is written, so the id is still
        // offered.
        if (io::CacheFileSystem::exists(path) || url.empty()) return true;
        step = "the download";
        const std::string bytes = readPicture(url);
        step = "the picture";
        storePicture(bytes, path);
        return true;
    } catch (const std::exception&) {
        lang::log::log("", __FILE__, "downloadAvatar", __LINE__, lang::log::WARNING,
                       "The avatar picture of %s was not stored: %s failed", id.c_str(), step);
        return false;
    }
}

} // namespace playfab
