#pragma once

#include <optional>
#include <string>

namespace pf::xdg {

// Runs "xdg-mime query default <mime type>" from PATH without a shell and gives what it printed, with
// the trailing line break removed; nothing when it could not run or failed.
std::optional<std::string> queryDefaultWithXdgMime(const std::string& mimeType);

} // namespace pf::xdg
