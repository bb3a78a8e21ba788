#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nbx::ads {

// The readers of what an ad reply links to.

// A link for the game: "veltra://" handlerLink [";" fallback].
struct GameLink {
    std::string handlerLink;
    std::string fallback;
};
// The parts of a link for the game; nothing for any other link.
std::optional<GameLink> splitGameLink(const std::string& link);

// Appends the "impression" and "click" addresses of a reply's "trackingLinks" object, in order.
// Returns "" when the whole text was read, else the error, the addresses before it kept.
std::string readTrackingLinks(const std::string& json, std::vector<std::string>& impressionLinks,
                              std::vector<std::string>& clickLinks);

} // namespace nbx::ads
