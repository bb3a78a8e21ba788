/*
 * Keeps the parameters of a level 1 identity and a process-wide default distribution channel,
 * guarded by a mutex. An empty channel is filled in at construction, so a later change of the
 * default does not reach identities already built.
 */
#include "veltra/identity/IdentityLevel1.h"

#include <mutex>

namespace nbx {

namespace {

std::mutex g_channelMutex;
std::string g_defaultChannel = "Apple";

Identity::Params withChannel(Identity::Params params) {
    if (params.distributionChannel.empty())
        params.distributionChannel = IdentityLevel1::getDefaultDistributionChannel();
    return params;
}

} // namespace

IdentityLevel1::IdentityLevel1(const Identity::Params& params) : m_params(withChannel(params)) {}

// The values carry no names, so their position is their meaning: append, never insert.
std::vector<std::string> IdentityLevel1::getAppParameters() const {
    return {m_params.serverUrl,  m_params.clientId,           m_params.clientVersion, m_params.clientSecret,
            m_params.locale,     m_params.distributionChannel, m_params.definition,   m_params.buildId};
}

void IdentityLevel1::setDefaultDistributionChannel(const std::string& channel) {
    std::lock_guard lock(g_channelMutex);
    g_defaultChannel = channel;
}

std::string IdentityLevel1::getDefaultDistributionChannel() {
    std::lock_guard lock(g_channelMutex);
    return g_defaultChannel;
}

} // namespace nbx
