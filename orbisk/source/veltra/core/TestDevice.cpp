/*
 * Registers and unregisters test devices with the backend and derives a short id for this device.
 * Each request is queued on the Impl's workers, where it blocks on HTTP and turns an Exception
 * into false; the result then goes back through postCallback. Once the TestDevice is destroyed,
 * results that have not been delivered are dropped.
 */
#include "veltra/core/TestDevice.h"

#include "lang/Log.h"
#include "pf/DeviceInfo.h"
#include "util/BaseN.h"
#include "util/JSON.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/core/ServiceRequest.h"
#include "veltra/core/Utils.h"

namespace nbx {

namespace {

const char* const TAG = "Testyard";

bool register_device(IdentitySessionBase& identity, const std::string& name) {
    try {
        pf::DeviceInfo device;
        util::JSON body(util::JSON::Object);
        body["name"] = name;
        body["os"] = device.getOSName();
        body["osVersion"] = device.getOSVersion();
        body["type"] = device.getModel();
        AppRequest request("session", "1", "test_devices");
        request.setBody(JsonBody(body));
        HttpCloudClient().post(identity, request);
        return true;
    } catch (const Exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Register %s device failed - %s", name.c_str(), e.what());
        return false;
    }
}

bool unregister_device(IdentitySessionBase& identity, const std::string& testDeviceId) {
    try {
        HttpCloudClient().del(identity, AppRequest("session", "1", "test_devices/" + testDeviceId));
        return true;
    } catch (const Exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "UnRegister %s device failed - %s", testDeviceId.c_str(),
                   e.what());
        return false;
    }
}

} // namespace

class TestDevice::Impl : public ServiceImplBase {
public:
    explicit Impl(std::shared_ptr<IdentitySessionBase> identity)
        : ServiceImplBase(true, false, 3, 1), m_identity(std::move(identity)) {}

    void run(bool (*operation)(IdentitySessionBase&, const std::string&), const std::string& text,
             const std::function<void(bool)>& callback) {
        // The job may capture this because deleteLater waits for queued and running jobs before it
        // deletes the Impl.
        postTask([this, operation, text, callback] {
            // Queued jobs still run during shutdown, so this keeps them from sending requests
            // whose result nobody would get.
            if (shuttingDown) return;
            const bool result = operation(*m_identity, text);
            postCallback([callback, result] { callback(result); });
        });
    }

private:
    std::shared_ptr<IdentitySessionBase> m_identity;
};

TestDevice::TestDevice(std::shared_ptr<IdentitySessionBase> identity)
    : m_impl(new Impl(std::move(identity))) {}

TestDevice::~TestDevice() {
    m_impl->deleteLater();
}

void TestDevice::registerDevice(const std::string& name, const std::function<void(bool)>& callback) {
    m_impl->run(register_device, name, callback);
}

void TestDevice::unregisterDevice(const std::string& testDeviceId,
                                  const std::function<void(bool)>& callback) {
    m_impl->run(unregister_device, testDeviceId, callback);
}

std::string TestDevice::getTestDeviceId() {
    // Read once: the id must not change while a run's uploads use it.
    static const std::string deviceId = getDeviceId();
    return makeTestDeviceId(deviceId);
}

// Writes the checksum lowest byte first: 0x12345678 becomes the bytes 78 56 34 12, whose Base64
// text begins with eFY0Eg. Four bytes fill six characters, so the cut loses only padding, and the
// same device id gives the same result on hosts of either byte order.
std::string TestDevice::makeTestDeviceId(const std::string& deviceId) {
    const uint32_t crc = crc32(deviceId);
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return util::Base64::encode(bytes).substr(0, 6);
}

} // namespace nbx
