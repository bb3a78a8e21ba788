#pragma once

#include <string>

namespace nbx::adapters {

// The calls the ComScore adapter makes of the audience-measurement client. This platform has no
// such client; a program that has one installs it through ComScoreSdk::installClient.
class AudienceMeasurementClient {
public:
    virtual ~AudienceMeasurementClient() = default;

    virtual void setApplicationName(const std::string& name) = 0;
    virtual void setDebug(bool debug) = 0;
    virtual void setCustomer(const std::string& customerId, const std::string& publisherSecret) = 0;
    virtual void enteredForeground() = 0;
    virtual void leftForeground() = 0;
};

} // namespace nbx::adapters
