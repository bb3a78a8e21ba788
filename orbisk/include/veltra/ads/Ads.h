#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

class IdentitySessionBase;

// The game's ad service: named placements kept filled from the ads backend, shown on request and
// paced, with their state, size, reward results and links reported back. Main thread only; the
// callbacks run on the main thread inside the service's own handling.
class Ads {
public:
    enum State : int { HIDDEN = 0, SHOWN = 1, EXPANDED = 2, READY = 3, FAILED = 4 };
    enum RewardResult : int { NOT_REWARDED = 0, REWARDED = 1, CONFIRMED = 2, CONFIRMATION_FAILED = 3 };
    // What the game reports of placements it renders itself; other values are ignored.
    enum TrackingEvent : int { IMPRESSION = 0, CLICK = 1 };

    // (placement, MIME type, bytes): true when the game took the content.
    using ContentCallback =
        std::function<bool(const std::string&, const std::string&, const std::vector<uint8_t>&)>;
    using StateChangedCallback = std::function<void(const std::string& placement, State state)>;
    using SizeChangedCallback = std::function<void(const std::string& placement, int width, int height)>;
    // (placement, link): true when the handler took the link.
    using UrlHandler = std::function<bool(const std::string& placement, const std::string& link)>;
    using RewardResultCallback =
        std::function<void(const std::string& placement, RewardResult result, const std::string& voucherId)>;
    using Values = std::map<std::string, std::string>;

    // Throws nbx::Exception for a null identity.
    explicit Ads(std::shared_ptr<IdentitySessionBase> identity);
    // The service shuts down at once; it is deleted on the main thread once its worker is done.
    virtual ~Ads();
    Ads(const Ads&) = delete;
    Ads& operator=(const Ads&) = delete;

    void addPlacement(const std::string& name);
    void addPlacement(const std::string& name, ContentCallback contentCallback);
    // The rectangle in fractions of the screen.
    void addPlacement(const std::string& name, float x, float y, float width, float height);
    void startSession();
    // True when the ad started to show now.
    bool show(const std::string& name);
    void hide(const std::string& name);
    void setStateChangedCallback(StateChangedCallback callback);
    void setSizeChangedCallback(SizeChangedCallback callback);
    void addUrlHandler(UrlHandler handler);
    void setRewardResultCallback(RewardResultCallback callback);
    void setCustomParameters(const Values& values);
    void setPlacementCustomParameters(const std::string& name, const Values& values);
    void handleClick(const std::string& name);
    void trackEvent(const std::string& name, TrackingEvent event);
    void trackEvent(const std::string& name, TrackingEvent event, const std::string& data);
    void setTrackingParameters(const std::string& name, const Values& values);
    void refresh(const std::string& name);

    class Impl;

protected:
    // The service behind the facade, for the library's own subclasses.
    Impl& impl() const { return *m_impl; }

private:
    Impl* m_impl;
};

} // namespace nbx
