/*
 * Decides whether a promo's action address can be opened, and opens it through the launcher.
 * promoOpenableUrl gives either a usable address or an empty string, and openPromoAction takes the
 * empty string as nothing to open and returns false.
 */
#include "glimmo/channel/ChannelPromoAction.h"

#include "pf/Launcher.h"

#include <cctype>

namespace glimmotv {

namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative char values, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string promoOpenableUrl(const std::string& actionUrl) {
    const size_t colon = actionUrl.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    const std::string scheme = lowered(actionUrl.substr(0, colon));
    if (!pf::Launcher::isValidScheme(scheme)) return {};
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return actionUrl;
    // Only a store page's address, with a host, has a web page standing in for it.
    if (actionUrl.compare(colon, 3, "://") != 0 || actionUrl.size() == colon + 3 || actionUrl[colon + 3] == '/')
        return {};
    return std::string("https").append(actionUrl, colon, std::string::npos);
}

bool openPromoAction(const std::string& actionUrl) {
    const std::string url = promoOpenableUrl(actionUrl);
    return !url.empty() && pf::Launcher().openURL(url);
}

} // namespace glimmotv
