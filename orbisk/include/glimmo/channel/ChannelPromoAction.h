#pragma once

#include <string>

namespace glimmotv {

// The address a tapped promotion opens: web and mail addresses as they are; a store's own scheme
// ("itms-apps://...") gets "https" in its place, as the store links elsewhere do. Empty for an
// address that names no host under a scheme of its own (nothing is opened for it).
std::string promoOpenableUrl(const std::string& actionUrl);

// Hands the openable address to the system's launcher; false when there is none or it was refused.
bool openPromoAction(const std::string& actionUrl);

} // namespace glimmotv
