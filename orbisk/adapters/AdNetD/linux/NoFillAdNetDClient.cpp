/*
 * Posts the no-fill answer with the listener's pointer, which must outlive the queued call.
 */
#include "AdNetD/linux/NoFillAdNetDClient.h"

#include "AdNetSupport.h"

namespace nbx::adapters {

void NoFillAdNetDClient::load(const std::string& placement) {
    Listener* listener = m_listener;
    if (listener) runNextFrame([listener, placement] { listener->onNoFill(placement); });
}

} // namespace nbx::adapters
