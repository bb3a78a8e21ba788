/*
 * Adapts the ad manager to the PromoSource interface by forwarding each call to it. The factory
 * returns only the interface, so callers never see the concrete type, and the identity session is
 * moved on into the ad manager.
 */
#include "shelf/PromoSource.h"

#include "veltra/ads/Ads.h"

namespace veltrashelf {

namespace {

// The placement through the cloud library's ad manager, which the source owns.
class AdsPromoSource : public PromoSource {
public:
    explicit AdsPromoSource(std::shared_ptr<nbx::IdentitySessionBase> identity)
        : ads(std::make_unique<nbx::Ads>(std::move(identity))) {}

    void addPlacement(const std::string& name, ContentCallback onContent) override {
        ads->addPlacement(name, std::move(onContent));
    }
    // The event number is cast unchecked, so callers must pass values of nbx::Ads::TrackingEvent.
    void trackEvent(const std::string& placement, int event, const std::string& data) override {
        ads->trackEvent(placement, static_cast<nbx::Ads::TrackingEvent>(event), data);
    }

private:
    std::unique_ptr<nbx::Ads> ads;
};

} // namespace

std::unique_ptr<PromoSource> makeAdsPromoSource(std::shared_ptr<nbx::IdentitySessionBase> identity) {
    return std::make_unique<AdsPromoSource>(std::move(identity));
}

} // namespace veltrashelf
