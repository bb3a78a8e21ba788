/*
 * Answers each availability question with a deferred "unavailable" to the delegate given in
 * configure, and reports nothing before that call.
 */
#include "AdNetB/linux/NoFillAdNetBClient.h"

#include "AdNetSupport.h"

namespace nbx::adapters {

void NoFillAdNetBClient::configure(const std::string&, const std::vector<std::string>& zones, Delegate* delegate,
                                   bool) {
    m_delegate = delegate;
    for (const auto& zone : zones) checkAvailability(zone);
}

void NoFillAdNetBClient::checkAvailability(const std::string& zone) {
    Delegate* delegate = m_delegate;
    // The task keeps its own copy of the pointer, so a later configure does not redirect a pending
    // report.
    if (delegate) runNextFrame([delegate, zone] { delegate->onAvailabilityChanged(false, zone); });
}

// Nothing to play: the attempt ends at once, unseen.
void NoFillAdNetBClient::play(const std::string&, AdDelegate* delegate) {
    if (delegate) delegate->onAdFinished(false);
}

} // namespace nbx::adapters
