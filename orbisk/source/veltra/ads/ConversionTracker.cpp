/*
 * Reports an ad conversion to the ads service on a worker thread and records the success in the
 * registry. track looks at the status in memory first, then at the registry, and then starts the
 * worker; report posts the form, and finish hands the outcome back through the default event
 * queue, where the status changes. reset makes outcomes still on their way count for nothing.
 */
#include "veltra/ads/ConversionTracker.h"

#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/Thread.h"
#include "lang/event/EventProcessor.h"
#include "util/RegistryAccessor.h"
#include "veltra/ads/AdsRequest.h"
#include "veltra/ads/Config.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/Utils.h"

#include <atomic>
#include <functional>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/ConversionTracker";

// Touched on the main thread only.
ConversionTracker::Status status = ConversionTracker::NOT_TRACKED;
lang::Ptr<lang::Thread> worker;
// Bumped by reset, so that the end of a report from before it changes nothing.
std::atomic<int> generation{0};

// Runs at the end of the worker, so it queues the change instead of touching worker and status
// itself. A report started at generation 0 finds 1 after a reset and changes nothing.
void finish(ConversionTracker::Status result, int started) {
    lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, lang::event::RUN, std::function<void()>([=] {
        if (started != generation) return;
        worker = nullptr;
        status = result;
    }));
}

// Posts the report; the status it ends in.
ConversionTracker::Status report(const std::shared_ptr<IdentitySessionBase>& identity) {
    try {
        Parameters form{{"did", getDeviceId()}};
        const auto device = Config::getDeviceParameters();
        if (!device.empty()) addParameter(form, "cs", Config::toJsonText(device));
        AdsRequest request("track/download");
        request.setForm(form);
        // A post that throws skips the registry write below, so a later track tries again.
        HttpCloudClient().post(*identity, request);
        util::RegistryAccessor accessor;
        accessor.getRegistry()["ads"]["conversionTracked"] = true;
        return ConversionTracker::TRACKED;
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed: %s", e.what());
    }
    return ConversionTracker::NOT_TRACKED;
}

} // namespace

void ConversionTracker::track(std::shared_ptr<IdentitySessionBase> identity) {
    if (status != NOT_TRACKED) return;
    if (!identity) {
        const char* const message = "Identity parameter cannot be null";
        KESTRA_LOG(TAG, lang::log::ERROR, "%s", message);
        throw Exception(message);
    }
    try {
        util::RegistryAccessor accessor;
        if (accessor.getRegistry()["ads"].hasKey("conversionTracked")) {
            status = TRACKED;
            return;
        }
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to read registry: %s", e.what());
    }
    status = TRACKING;
    try {
        // The generation is read here, not in the thread, so a reset before the thread gets going
        // is noticed too.
        worker = new lang::Thread([identity, started = generation.load()] { finish(report(identity), started); }, true);
    } catch (const std::exception& e) {
        status = NOT_TRACKED;
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to spawn a thread: %s", e.what());
    }
}

// Posts on the calling thread and blocks it meanwhile, asking neither status nor registry first.
void ConversionTracker::sendConversionEvent(std::shared_ptr<IdentitySessionBase> identity) {
    finish(report(identity), generation);
}

ConversionTracker::Status ConversionTracker::getStatus() {
    return status;
}

void ConversionTracker::reset() {
    ++generation;
    worker = nullptr;
    status = NOT_TRACKED;
}

} // namespace nbx::ads
