#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace nbx::test {

// The push service of the backend. "POST /push/1.0/register" with a live access token and the form
// fields messageToken (not empty), utcOffset (decimal seconds) and serviceIds, in that order, keeps
// the device for the token's subject (a second one replaces the first); another form 400.
// "POST /push/1.0/unregister" with a live access token withdraws the subject's device.
class PushService {
public:
    static constexpr const char* REGISTER = "/push/1.0/register";
    static constexpr const char* UNREGISTER = "/push/1.0/unregister";

    struct Device {
        std::string subject;
        std::string messageToken;
        std::string utcOffset;
        std::string serviceIds;
    };

    explicit PushService(FakeBackend& backend);
    // The backend's endpoints call into the service: when it goes, the backend answers no more
    // requests, and those it is answering end first (the held ones let go).
    ~PushService();

    std::vector<Device> devices() const;

    // From here on requests wait inside the service (10 s at most) until letGo, or until
    // letOneGo lets the first waiting one through.
    void hold();
    void letGo();
    void letOneGo();
    // Requests that reached the service, and the most that were inside it at once.
    int arrivals() const;
    int mostAtOnce() const;

private:
    Reply registerDevice(const Seen& seen);
    Reply unregisterDevice(const Seen& seen);
    // Counts the request in while it waits for letGo.
    void enter();
    void leave();

    FakeBackend& m_backend;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Device> m_devices;
    bool m_holding = false;
    int m_passes = 0;
    int m_arrivals = 0;
    int m_inside = 0;
    int m_mostAtOnce = 0;
};

} // namespace nbx::test
