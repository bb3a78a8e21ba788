#pragma once

#include <memory>
#include <string>

namespace nbx {

class IdentitySessionBase;

// Switches one tracking SDK on or off by the session configuration property "<name>Enabled" and has
// its adapter load it when it is to run. Made, used and destroyed on the main thread.
class AppTrack {
public:
    struct Params {
        // The configuration key is name + "Enabled", the adapter's class name + "Sdk".
        std::string name;
        std::string publisherId;
        std::string customerId;
    };

    // Starts the configuration request; its answer is decided in a later frame.
    AppTrack(std::shared_ptr<IdentitySessionBase> identity, const Params& params, bool debugMode);
    AppTrack(const AppTrack&) = delete;
    AppTrack& operator=(const AppTrack&) = delete;
    // An answer still on its way is dropped.
    ~AppTrack();

private:
    class Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace nbx
