/*
 * Sends third-party tracking requests in the background. track3rdParty queues the address on the
 * dispatcher and returns, and send makes the request there; a failure is logged and neither
 * retried nor told to the caller.
 */
#include "veltra/ads/TrackingEventSender.h"

#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "net/HttpStatusCode.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/core/Exception.h"
#include "veltra/core/TaskDispatcher.h"

namespace nbx::ads {

namespace {

void send(const std::string& url) {
    try {
        net::HttpRequest request;
        const std::string userAgent = AdRequester::getUserAgentHeader();
        if (!userAgent.empty()) request.addHeader(userAgent);
        // Only the status counts: the body is not held, however long it is.
        request.setReceiveCallback(net::HttpRequest::DataCallback(&net::HttpRequest::discardBody));
        const net::HttpResponse response = request.get(url);
        // Thrown so that a bad status and a failed connection end in the same log line. 204 counts
        // as sent, 302 does not.
        if (response.status < 200 || response.status > 299)
            throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.status)), response.status);
    } catch (const std::exception& e) {
        KESTRA_LOG("Ads/DefaultTrackingEventSender", lang::log::ERROR,
                   "Failed to send 3rd party tracking event: %s. URI: %s", e.what(), url.c_str());
    }
}

} // namespace

DefaultTrackingEventSender::DefaultTrackingEventSender() : m_dispatcher(new TaskDispatcher(true, false)) {}

DefaultTrackingEventSender::~DefaultTrackingEventSender() {
    // Waits for requests already queued, so destroying the sender can take as long as they do.
    m_dispatcher->waitForTasks();
}

void DefaultTrackingEventSender::track3rdParty(const std::string& url) {
    // The task holds its own copy of the address and nothing of the sender.
    m_dispatcher->dispatch([url] { send(url); });
}

} // namespace nbx::ads
