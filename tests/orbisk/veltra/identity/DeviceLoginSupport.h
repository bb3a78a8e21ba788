#pragma once

#include "RegistryRoots.h"
#include "TestWallClock.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "veltra/core/Exception.h"
#include "veltra/identity/VeltraDeviceIdentity.h"

#include <functional>
#include <memory>
#include <string>

namespace nbx::test {

// The test's own secret, handed in as the application's configuration would.
inline const std::string SECRET = "test-secret-0123456789abcdefghij";
inline const std::string LOGIN_PATH = "/identity/2.0/access";

// Fresh roots, a test wall clock shared with the fake backend, and a backend that knows the app "APP".
class DeviceLoginTest : public RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        backend.setClock(&TestWallClock::read);
        backend.addApp("APP", SECRET);
        backend.addDeviceLogin();
    }
    void TearDown() override {
        backend.release();
        RegistryRoots::TearDown();
    }

    std::unique_ptr<VeltraDeviceIdentity> makeDevice(const std::string& locale = "en_GB",
                                                     const std::string& channel = "",
                                                     const std::string& definition = "",
                                                     const std::string& buildId = "",
                                                     const std::string& secret = SECRET) {
        return std::make_unique<VeltraDeviceIdentity>(backend.base(), "APP", "1.2.0", secret, locale, channel,
                                                      definition, buildId);
    }

    std::vector<Seen> logins() const { return backend.seen("POST", LOGIN_PATH); }

    TestWallClock clock;
    FakeBackend backend;
};

// The nbx::Exception the call throws; a failure when it throws none.
inline Exception thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was thrown";
    return Exception("<nothing thrown>", 0);
}

} // namespace nbx::test
