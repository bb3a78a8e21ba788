#pragma once

#include "comscore/AudienceMeasurementClient.h"
#include "veltra/apptrack/AppTrackSdkInterface.h"

#include <memory>
#include <string>

namespace nbx::adapters {

// The app-tracking adapter of the audience-measurement client: on by default, started once per process.
class ComScoreSdk : public AppTrackSdkInterface {
public:
    static constexpr const char* CLASS_NAME = "ComScoreSdk";

    struct Settings {
        // Handed to the client as the application's name: the bundle identifier.
        std::string applicationName;
        // Used for both ids when either given id is empty; empty means no fallback.
        std::string fallbackCustomerId;
        std::string fallbackPublisherSecret;
    };

    // Enters the adapter into AppTrackSdkRegistry under CLASS_NAME.
    static void registerAdapter();
    static void configure(const Settings& settings);
    // The client the next load starts; null (the start) leaves the SDK unavailable. A client
    // installed is a new one, so the next load starts it.
    static void installClient(std::shared_ptr<AudienceMeasurementClient> client);

    bool isEnabledByDefault() override { return true; }
    // The first call of the process schedules the client's start on the main queue; later calls return.
    void load(const std::string& customerId, const std::string& publisherId, bool debugMode) override;
};

} // namespace nbx::adapters
