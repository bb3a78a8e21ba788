#include "veltra/ads/AdsRequest.h"

#include "veltra/ads/AdRequester.h"

namespace nbx::ads {

// Every call of the ads service names the device's web browser once it is known.
AdsRequest::AdsRequest(const std::string& path) : ServiceRequest("ads", "1.0", path) {
    const std::string userAgent = AdRequester::getUserAgentHeader();
    if (!userAgent.empty()) addHeader(userAgent);
}

} // namespace nbx::ads
