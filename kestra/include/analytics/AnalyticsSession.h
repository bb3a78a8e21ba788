#pragma once

#include "lang/Object.h"

#include <map>
#include <memory>
#include <string>

namespace analytics {

// The analytics session of the process: creating it starts the session with the API key, a
// setting of the game's; logEvent sends one named event with string parameters.
class AnalyticsSession : public lang::Object {
public:
    explicit AnalyticsSession(const std::string& apiKey);
    ~AnalyticsSession() override;

    void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::string m_apiKey;
};

} // namespace analytics
