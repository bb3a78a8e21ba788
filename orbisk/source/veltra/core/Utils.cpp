/*
 * Stateless helpers for URLs, text and device facts sit beside two pieces of shared state: the
 * account UUID, stored under the registry's "id" node, and the graph host, one string for the
 * whole process. The host is read and written under a single mutex, in the avatar URL builder as
 * well. The account UUID is filled in on first read from the installation ID.
 */
#include "veltra/core/Utils.h"

#include "pf/DeviceID.h"
#include "pf/DeviceInfo.h"
#include "pf/InstallationID.h"
#include "pf/UUID.h"
#include "util/RegistryAccessor.h"
#include "veltra/core/Version.h"

#include <ctime>
#include <mutex>

namespace nbx {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// The registry node of the account, made an Object when it holds anything else.
util::JSON& accountNode(util::JSON& registry) {
    util::JSON& node = registry["id"];
    if (node.getType() != util::JSON::Object) node = util::JSON(util::JSON::Object);
    return node;
}

std::mutex graphHostMutex;
std::string graphHost;

} // namespace

std::string urlEncode(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    // The unsigned type matters: a signed byte from 0x80 up would be negative and index before the
    // digit table.
    for (unsigned char c : bytes) {
        if (isUnreserved(c)) {
            text += static_cast<char>(c);
            continue;
        }
        // High nibble first: a space, 0x20, becomes "%20".
        text += '%';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string& appendUrlParameter(std::string& query, const Parameter& parameter) {
    if (!query.empty()) query += '&';
    query += urlEncode(parameter.first);
    query += '=';
    query += urlEncode(parameter.second);
    return query;
}

std::string toString(uint64_t value) {
    return std::to_string(value);
}

std::string toString(bool value) {
    return value ? "true" : "false";
}

std::string getDeviceId() {
    return pf::DeviceID().getUniqueDeviceId();
}

int32_t getUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff already contains daylight saving, so an hour comes off while it is in force: 7200
    // in summer gives 3600.
    return static_cast<int32_t>(local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0));
}

std::string getUtcOffsetString() {
    return std::to_string(getUtcOffset());
}

std::string getAccountUUID() {
    util::RegistryAccessor accessor;
    util::JSON& registry = accessor.getRegistry();
    if (auto stored = accountNode(registry).findString("accountUUID")) return *stored;
    // Taken before the node is looked up again: it writes its own member of the same registry.
    const std::string installationId = pf::getInstallationID();
    accountNode(registry)["accountUUID"] = installationId;
    return installationId;
}

void resetAccountUUID() {
    util::RegistryAccessor accessor;
    // From here on getAccountUUID finds a stored value and no longer falls back to the
    // installation ID.
    accountNode(accessor.getRegistry())["accountUUID"] = pf::UUID().generate();
}

void setGraphApiHost(const std::string& host) {
    std::lock_guard lock(graphHostMutex);
    graphHost = host;
}

std::string getGraphApiHost() {
    std::lock_guard lock(graphHostMutex);
    return graphHost;
}

std::string getAvatarUrl(int32_t socialNetwork, const std::string& userId) {
    if (socialNetwork != SOCIAL_NETWORK_FACEBOOK) return "";
    std::lock_guard lock(graphHostMutex);
    // Nothing is put between host and version, so the stored host must end in a slash.
    return graphHost + "v2.7/" + userId + "/picture?type=normal";
}

std::string getDefaultPlatformName() {
    return pf::DeviceInfo().getOSName();
}

const std::string& Version::getText() {
    // Built on the first call only, so the returned reference stays valid afterwards.
    static const std::string text =
        std::to_string(MAJOR) + "." + std::to_string(MINOR) + "." + std::to_string(PATCH);
    return text;
}

} // namespace nbx
