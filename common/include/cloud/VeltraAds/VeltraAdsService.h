#pragma once

#include "gamelua/VeltraCloudManager.h"
#include "lua/LuaObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace game {
class Resources;
}
namespace gr {
class Context;
}
namespace nbx {
class Ads;
}

namespace cloud {

// The "ads" service, also the scripts' global VeltraAds: the ad manager made once the identity is
// logged in, the scripts' placements with a show cooldown each, the manager's reports as calls of the
// table's functions, native image ads as sprite sheets "AD_<placement>", the targeting values sent
// with every request, and a new ad session after ten minutes in the background. Main thread only.
class VeltraAdsService : public lua::LuaObject, public gamelua::AdsService {
public:
    // The placements registered without native rendering.
    static const std::vector<std::string> REWARD_PLACEMENTS;
    static constexpr const char* VERSION = "6.6.0";

    VeltraAdsService(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game);
    ~VeltraAdsService() override;
    VeltraAdsService(const VeltraAdsService&) = delete;
    VeltraAdsService& operator=(const VeltraAdsService&) = delete;

    // Makes the ad manager over the configuration's identity, once, after putting the device facts its
    // requests carry.
    void initialize() override;
    // A return after ten minutes or more away starts the ad session again.
    void activate(bool active) override;
    bool isShowingView() override { return false; }
    std::string getName() override { return "ads"; }
    // While the cloud identity is logged in.
    bool isAvailable() override;

    void onShow(const std::string& placement);
    void onHide(const std::string& placement);

    // The ad manager's reports as the scripts hear them.
    void onAdStateChanged(const std::string& placement, int state);
    void onAdSizeChanged(const std::string& placement, int width, int height);
    void onRewardResult(const std::string& placement, int result);
    // True when the action opened the channel through the scripts; the link goes no further then.
    bool handleLink(const std::string& action);
    // The native renderer of image ads: true when the content became the sheet "AD_<placement>".
    bool renderNativeAd(const std::string& placement, const std::string& type, const std::vector<uint8_t>& content);

    // Null before initialize.
    nbx::Ads* getAds() const override { return ads.get(); }
    const std::map<std::string, std::string>& getCustomParameters() const { return customParameters; }

private:
    using Parameters = std::map<std::string, std::string>;

    void addPlacement(std::string placement);
    void addPlacementWithGeometry(std::string placement, float x, float y, float width, float height);
    void addPlacementNative(std::string placement);
    bool show(std::string placement);
    void setCooldown(std::string placement, float milliseconds);
    void refresh(std::string placement);
    void hide(std::string placement);
    void click(std::string placement);
    void wasSuccessfullyShown(std::string placement);
    void trackConversion();
    void startSession();
    bool isAdManagerReady();

    void applyCustomParameters(const Parameters& parameters);
    void onAgeGenderChanged(const std::string& age, const std::string& gender);
    // Pushes VeltraAds[name] and answers true when it is a function; otherwise leaves the stack as it was.
    bool pushCallback(const char* name, bool warnWhenMissing);
    template <class... A> void callback(const char* name, bool warnWhenMissing, const A&... args);

    std::unique_ptr<nbx::Ads> ads;
    gamelua::GameLua* game;
    gr::Context* context;
    game::Resources* resources;
    // Monotonic milliseconds until which show refuses; 0 or absent is no cooldown.
    std::map<std::string, int64_t> cooldownUntil;
    bool sessionStarted = false;
    int64_t lastDeactivationMs = 0;
    Parameters customParameters;
    lang::Ptr<lang::event::Link> targetingLink;
};

} // namespace cloud
