#pragma once

#include <memory>

namespace nbx {
class IdentitySessionBase;
}

namespace nbx::ads {

// Tells the ads service once per installation that the application was installed and started;
// success is remembered in the registry. Main thread, except the report itself.
class ConversionTracker {
public:
    enum Status { NOT_TRACKED = 0, TRACKING = 1, TRACKED = 2 };

    // Starts the report unless it runs or succeeded; returns at once. Throws nbx::Exception for a
    // null identity.
    static void track(std::shared_ptr<IdentitySessionBase> identity);
    // The report's thread body.
    static void sendConversionEvent(std::shared_ptr<IdentitySessionBase> identity);

    static Status getStatus();
    // Waits for a running report and forgets what this process learnt, as a new process would start.
    static void reset();
};

} // namespace nbx::ads
