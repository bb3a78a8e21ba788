/*
 * Passes engine analytics events on to an analytics session, provided a well-formed key is set.
 * The key is read once, when instance() first builds the listener, so setApiKey has to be called
 * before that; later changes have no effect.
 */
#include "gamelua/AnalyticsServiceListener.h"

#include "analytics/AnalyticsSession.h"
#include "lang/Log.h"
#include "pf/DeviceInfo.h"

#include <algorithm>
#include <cctype>

namespace gamelua {

namespace {

std::string& apiKeySetting() {
    static std::string key;
    return key;
}

} // namespace

bool AnalyticsServiceListener::isValidApiKey(const std::string& key) {
    return key.size() == 20 && std::all_of(key.begin(), key.end(), [](char c) {
               // The cast is needed because isdigit is undefined for negative char values.
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z');
           });
}

void AnalyticsServiceListener::setApiKey(const std::string& key) {
    apiKeySetting() = key;
}

AnalyticsServiceListener& AnalyticsServiceListener::instance() {
    // Never deleted: the engine's analytics may call it until the process ends.
    static AnalyticsServiceListener* listener = [] {
        // Runs on the first call only, so the listener is registered exactly once.
        auto* made = new AnalyticsServiceListener(apiKeySetting());
        lang::analytics::addListener(made);
        return made;
    }();
    return *listener;
}

AnalyticsServiceListener::AnalyticsServiceListener(const std::string& apiKey) {
    if (isValidApiKey(apiKey))
        client = new analytics::AnalyticsSession(apiKey);
    else
        KESTRA_LOG("Analytics", lang::log::WARNING,
                   "The analytics-service key KESTRA_ANALYTICS_API_KEY is empty or malformed: events reach "
                   "only the cloud analytics");
}

AnalyticsServiceListener::~AnalyticsServiceListener() = default;

void AnalyticsServiceListener::onEvent(const lang::analytics::EventRecord& event) {
    // Without a valid key there is no client, and the event is silently skipped here.
    if (client) client->logEvent(event.name, event.params);
}

void AnalyticsServiceListener::onEndEvent(const lang::analytics::EventRecord& event) {
    // Ends are logged exactly like other events, with no marker added.
    onEvent(event);
}

void AnalyticsServiceListener::start() {
    if (!deviceInfoPending) return;
    // Cleared before the client check, so only the first start() counts and the device event is
    // sent at most once.
    deviceInfoPending = false;
    if (!client) return;
    pf::DeviceInfo device;
    client->logEvent("Device Info",
                     {{"Hardware Model", device.getModel()}, {"OS Version", device.getOSVersion()}});
}

} // namespace gamelua
