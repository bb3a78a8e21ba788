#pragma once

#include "lang/Analytics.h"
#include "lang/Ptr.h"

#include <string>

namespace analytics {
class AnalyticsSession;
}

namespace gamelua {

// Forwards every engine analytics event to the analytics-service client, without its time stamp, and
// reports the device once. One per process: made by whichever of the game and the analytics service
// needs it first, registered with the engine's analytics then, and kept to the end of the process.
class AnalyticsServiceListener : public lang::analytics::Listener {
public:
    // The analytics-service account's key: 20 upper-case letters and digits.
    static bool isValidApiKey(const std::string& key);
    // The key the listener is made with; set by the program before the game starts. A later call
    // changes nothing for a listener that exists already.
    static void setApiKey(const std::string& key);

    // The process's listener, made and registered at the first call. Without a valid key it forwards
    // nothing and says so once.
    static AnalyticsServiceListener& instance();

    void onEvent(const lang::analytics::EventRecord& event) override;
    void onEndEvent(const lang::analytics::EventRecord& event) override;
    // The first call sends "Device Info" with the hardware model and the OS version.
    void start();

private:
    explicit AnalyticsServiceListener(const std::string& apiKey);
    ~AnalyticsServiceListener() override;

    // Null without a valid key.
    lang::Ptr<analytics::AnalyticsSession> client;
    bool deviceInfoPending = true;
};

} // namespace gamelua
