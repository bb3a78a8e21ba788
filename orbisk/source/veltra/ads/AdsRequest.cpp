#include "veltra/ads/AdsRequest.h"

#include "lang/UTFConverter.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/core/Body.h"

namespace nbx::ads {

// Every call of the ads service names the device's web browser once it is known.
AdsRequest::AdsRequest(const std::string& path) : ServiceRequest("ads", "1.0", path) {
    const std::string userAgent = AdRequester::getUserAgentHeader();
    if (!userAgent.empty()) addHeader(userAgent);
}

} // namespace nbx::ads

namespace nbx::ads {

void AdsRequest::setForm(const Parameters& form) {
    Parameters wellFormed;
    wellFormed.reserve(form.size());
    for (const auto& [name, value] : form) wellFormed.emplace_back(lang::toWellFormedUTF8(name), lang::toWellFormedUTF8(value));
    setBody(FormDataBody(wellFormed));
}

} // namespace nbx::ads
