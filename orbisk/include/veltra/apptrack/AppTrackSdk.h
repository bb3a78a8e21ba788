#pragma once

#include <memory>
#include <string>

namespace nbx {

// Owns the adapter of one SDK, made on first need, and forwards the store's purchases to it when it
// reports sales. Every live bridge is in the process-wide set the purchase listener walks. Main thread only.
class AppTrackSdk {
public:
    class Impl;

    AppTrackSdk();
    AppTrackSdk(const AppTrackSdk&) = delete;
    AppTrackSdk& operator=(const AppTrackSdk&) = delete;
    ~AppTrackSdk();

    // False without an adapter of that name.
    bool isEnabledByDefault(const std::string& name);
    // Nothing without an adapter of that name.
    void load(const std::string& name, const std::string& customerId, const std::string& publisherId,
              bool debugMode);

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx
