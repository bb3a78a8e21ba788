#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nbx {
class Configuration;
}

namespace glimmotv {

// The channel's remote settings: keys of the session configuration, each with a default that applies
// when the key is missing, empty or cannot be fetched. Main thread only.
class ChannelConfig {
public:
    // What the core sets for the channel screen.
    struct Params {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        int64_t timeout = 0; // seconds
        std::string locale;
        std::string imageFolder;
        std::string entryPoint;
        std::string notificationInfo;
    };

    using ReadyCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    // The configuration is not owned and must outlive this object. With both callbacks given, the
    // default group is fetched at once and one of them runs on the main thread when it is known.
    ChannelConfig(nbx::Configuration* configuration, ReadyCallback onReady, ErrorCallback onError);
    ChannelConfig(const ChannelConfig&) = delete;
    ChannelConfig& operator=(const ChannelConfig&) = delete;
    ~ChannelConfig();

    // Blocks while the session configuration is loaded for the first time.
    std::string getValueFor(const std::string& key, const std::string& defaultValue);
    // Fetches on the configuration's worker; out receives the answer (the default when it is empty or
    // failed) on the main thread before the callback. Nothing is delivered once this object is gone.
    void getValueAsync(const std::string& key, const std::string& defaultValue, std::string& out,
                       ReadyCallback onReady, ErrorCallback onError);

    std::string getDefaultGroupId() const { return m_defaultGroupId; }
    Params getParams() const { return m_params; }
    void setParams(const Params& params) { m_params = params; }

    bool isEnabled(const std::string& groupId);
    bool isRedirectEnabled(const std::string& groupId);
    std::string getRedirectUrl(const std::string& groupId);
    std::string getSharingUrl(const std::string& groupId);

    std::string getServiceName();
    std::string getServiceVersion();
    std::string getFrontUrl();
    std::string getEnvUrl();
    std::string getZdkGroupId();
    std::string getPelloryGroupId();
    std::string getPrerollPlacement();
    std::string getMidrollPlacement();

    bool showFacebook();
    bool showOther();
    bool isVideoAgeRatingEnabled();
    bool isZdkEnabled();
    bool isPromoIosEnabled();
    bool isPromoAndroidEnabled();

    int getVideoAdsRatio();
    int getPromoRefWidth();
    int getPromoRefHeight();

    // The device facts of this platform and the view's size as query parameters.
    std::string getDeviceQuery();
    static std::string makeDeviceQuery(const std::string& osName, const std::string& osVersion,
                                       const std::string& model, int32_t width, int32_t height);

    // The defaults whose host is a setting of the build.
    static std::string defaultCloudBase();
    static std::string defaultRedirectUrl();
    static std::string defaultSharingUrl();

private:
    bool isFlagOn(const std::string& key, const std::string& defaultValue);

    nbx::Configuration* m_configuration;
    Params m_params;
    std::string m_defaultGroupId;
    // Answers of fetches hold it weakly: none reaches a destroyed config.
    std::shared_ptr<char> m_alive;
};

} // namespace glimmotv
