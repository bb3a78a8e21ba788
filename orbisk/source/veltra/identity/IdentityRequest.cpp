/*
 * Builds requests to the identity service and picks its version from the path.
 */
#include "veltra/identity/IdentityRequest.h"

#include <algorithm>
#include <cctype>

namespace nbx {

IdentityRequest::IdentityRequest(const std::string& path) : ServiceRequest("identity", versionFor(path), path) {}

std::string IdentityRequest::versionFor(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The whole path must match, in any case: "Refresh" gets 3.0, "refresh/all" gets 2.0.
    for (const char* newer : {"fwid/login", "guest/upgrade", "profile/own", "refresh"})
        if (lower == newer) return "3.0";
    return "2.0";
}

} // namespace nbx
