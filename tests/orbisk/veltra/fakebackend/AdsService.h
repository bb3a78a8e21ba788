#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nbx::test {

// The ads service of the backend, every call a form POST under "/ads/1.0/" with a live access token:
// "gameList" answers the tracked titles (none by default), "track/download" the conversion, "ad" the
// answer given for the placement named by "ctx" ({} when none was: no fill), and "track/image",
// "track/link" and "track/video" "OK".
class AdsService {
public:
    static constexpr const char* AD = "/ads/1.0/ad";
    static constexpr const char* GAME_LIST = "/ads/1.0/gameList";
    static constexpr const char* CONVERSION = "/ads/1.0/track/download";
    static constexpr const char* IMPRESSION = "/ads/1.0/track/image";
    static constexpr const char* CLICK = "/ads/1.0/track/link";
    static constexpr const char* VIDEO = "/ads/1.0/track/video";

    explicit AdsService(FakeBackend& backend);
    // The backend's endpoints call into the service: when it goes, the backend answers no more
    // requests, and those it is answering end first.
    ~AdsService();

    // The reply (JSON text) every fetch of the placement gets from now on.
    void setPlacement(const std::string& placement, const std::string& replyJson);
    // The list of tracked titles (JSON text) "gameList" answers.
    void setGameList(const std::string& listJson);

    // The form value of that name in every tracking call of the path (IMPRESSION, CLICK, VIDEO) that
    // named the placement, in order.
    std::vector<std::string> tracked(const std::string& path, const std::string& placement,
                                     const std::string& name) const;

private:
    FakeBackend& m_backend;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_placements;
    std::string m_gameList = R"({"gameCount":0,"ttl":24})";
};

} // namespace nbx::test
