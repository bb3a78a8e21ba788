#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx {
class IdentitySessionBase;
}

namespace veltrashelf {

// What the shelf asks of the ads service: one placement whose renderer content is the catalog, and the
// impressions and clicks it reports for it. Called on the main thread; content arrives there too.
class PromoSource {
public:
    // (placement, MIME type, content); true counts the content as shown.
    using ContentCallback =
        std::function<bool(const std::string&, const std::string&, const std::vector<uint8_t>&)>;
    // Event kinds of trackEvent.
    enum Event : int { IMPRESSION = 0, CLICK = 1 };

    virtual ~PromoSource() = default;
    virtual void addPlacement(const std::string& name, ContentCallback onContent) = 0;
    virtual void trackEvent(const std::string& placement, int event, const std::string& data) = 0;
};

// Makes the source on the cloud identity; may throw, and is then asked again at the next update.
using PromoSourceMaker = std::function<std::unique_ptr<PromoSource>(std::shared_ptr<nbx::IdentitySessionBase>)>;

// The source over the cloud library's ad manager.
std::unique_ptr<PromoSource> makeAdsPromoSource(std::shared_ptr<nbx::IdentitySessionBase> identity);

} // namespace veltrashelf
