#pragma once

#include "lang/Mutex.h"
#include "lang/Ptr.h"
#include "lang/Thread.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace playfab {

// The friends' pictures: queued downloads, one at a time on a thread of its own, each stored once as
// a JPEG in the cache folder and then offered to the avatar sheets every frame.
class Avatars {
public:
    static constexpr const char* FOLDER = "/fbAvatarCache";
    // Pictures are small; more is no picture.
    static constexpr size_t MAX_PICTURE_BYTES = 4 << 20;
    static constexpr unsigned MAX_PICTURE_SIDE = 2048;
    static constexpr int32_t DOWNLOAD_TIMEOUT_MS = 30000;

    // The picture's path in the cache folder: "/fbAvatarCache/avatar" + id + ".jpg".
    static std::string cachePath(const std::string& id);

    Avatars() = default;
    // Waits for a running download, which uses this object.
    ~Avatars();

    Avatars(const Avatars&) = delete;
    Avatars& operator=(const Avatars&) = delete;

    // The id must be a plain name (it becomes part of a file name).
    void queue(const std::string& id, const std::string& url);
    // The frame's step: the next download once none runs, then every downloaded id, in id order.
    void update(const std::function<void(const std::string&)>& offer);
    // The id is offered no more (its picture could not be taken).
    void forget(const std::string& id);

    bool downloading();
    void waitForDownload();
    std::vector<std::string> downloadedIds();

    // Stores the picture of the id unless it is cached; an empty url stores nothing. False, after a
    // warning naming the id, when the picture could not be fetched, read or stored.
    static bool fetch(const std::string& id, const std::string& url);

private:
    void download(const std::string& id, const std::string& url);

    lang::Mutex mutex;
    std::vector<std::pair<std::string, std::string>> waiting;
    std::map<std::string, lang::Ptr<lang::Thread>> running;
    std::map<std::string, bool> downloaded;
    // The last download started, joined before the next one starts and at destruction.
    lang::Ptr<lang::Thread> last;
};

} // namespace playfab
