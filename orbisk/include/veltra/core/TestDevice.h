#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nbx {

class IdentitySessionBase;

// Registers this device with the backend as one of the app's test devices, in the background.
class TestDevice {
public:
    class Impl;

    explicit TestDevice(std::shared_ptr<IdentitySessionBase> identity);
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    // The callback receives the outcome on the main thread; nothing runs once the facade is gone.
    void registerDevice(const std::string& name, const std::function<void(bool)>& callback);
    void unregisterDevice(const std::string& testDeviceId, const std::function<void(bool)>& callback);

    // Six characters derived from the device id; the same for every call of a run.
    static std::string getTestDeviceId();
    // The id of the given device id.
    static std::string makeTestDeviceId(const std::string& deviceId);

private:
    Impl* m_impl;
};

} // namespace nbx
