#include "veltra/ads/AdsRequest.h"

namespace nbx::ads {

AdsRequest::AdsRequest(const std::string& path) : ServiceRequest("ads", "1.0", path) {}

} // namespace nbx::ads
