#pragma once

#include "lang/Object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx {
class IdentitySessionBase;
class ServiceRequest;
class TaskDispatcher;
} // namespace nbx

namespace glimmotv {

class ChannelConfig;
class ChannelRequestsOwner;

// The device facts the channel's addresses carry.
struct DeviceFacts {
    std::string osName;
    std::string osVersion;
    std::string model;
};

// The channel's door to its backend: the front page address, the videos content and the playback log.
// Operations are called on the main thread and return at once; the work runs on the requests' own
// pool and the callbacks run on the main thread, in any order.
class ChannelRequests : public lang::Object {
public:
    using BodyCallback = std::function<void(const std::string&)>;
    using DoneCallback = std::function<void()>;
    using DeviceReader = std::function<DeviceFacts()>;

    struct Settings {
        size_t workers = 4;
        // The backend's domain: playback addresses are re-issued from what follows "." domain "/".
        std::string playbackLogDomain = defaultPlaybackLogDomain();
        // This platform's facts by default.
        DeviceReader device;
    };

    // The configuration is read on the main thread only and must outlive the requests; the jobs
    // take copies of its values and share the identity.
    ChannelRequests(ChannelConfig* config, std::shared_ptr<nbx::IdentitySessionBase> identity);
    ChannelRequests(ChannelConfig* config, std::shared_ptr<nbx::IdentitySessionBase> identity,
                    Settings settings);
    // Queued content and front-address callbacks are dropped; queued playback logs still run and call
    // back. Never waits for the network.
    ~ChannelRequests() override;
    ChannelRequests(const ChannelRequests&) = delete;
    ChannelRequests& operator=(const ChannelRequests&) = delete;

    virtual void requestChannelFrontUrl(const std::string& groupId, BodyCallback onSuccess, DoneCallback onFailure);
    void requestVideosContent(const std::string& groupId, BodyCallback onSuccess, DoneCallback onFailure);
    void requestVideosContent(const std::string& pathSuffix, const std::string& groupId, BodyCallback onSuccess,
                              DoneCallback onFailure);
    void sendPlaybackEvent(const std::string& address, DoneCallback onSuccess, DoneCallback onFailure);
    void sendPlaybackEvent(const std::string& address, const std::string& event, DoneCallback onSuccess,
                           DoneCallback onFailure);

    // The front address up to and with the locale.
    std::string getChannelFrontBaseUrl();
    static std::string getPlaybackEventUrl(const std::string& address, const std::string& event);

    // What the content request needs of the configuration, copied on the main thread.
    struct ContentTarget {
        std::string service;
        std::string version;
        bool zdkEnabled = false;
        std::string zdkGroupId;
        DeviceFacts device;
        int32_t width = 0;
        int32_t height = 0;
    };
    static std::string getVideosContentPath(const ContentTarget& target, const std::string& groupId,
                                            const std::string& pathSuffix);
    static void addPlatformParameters(nbx::ServiceRequest& request, const ContentTarget& target);

    // A playback address as a cloud call: service, version, path and the query pairs as they stood.
    struct PlaybackCall {
        std::string service;
        std::string version;
        std::string path;
        std::vector<std::pair<std::string, std::string>> query;
    };
    // Nothing when the address lacks the domain suffix or has fewer than three segments after it.
    static std::optional<PlaybackCall> parsePlaybackAddress(const std::string& address, const std::string& domain);

    static std::string defaultPlaybackLogDomain();

private:
    ContentTarget makeContentTarget();

    ChannelConfig* m_config;
    std::shared_ptr<nbx::IdentitySessionBase> m_identity;
    Settings m_settings;
    std::shared_ptr<ChannelRequestsOwner> m_owner;
    std::unique_ptr<nbx::TaskDispatcher> m_pool;
};

} // namespace glimmotv
