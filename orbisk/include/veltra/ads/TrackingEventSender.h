#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <string>

namespace nbx {
class TaskDispatcher;
}

namespace nbx::ads {

// Calls other parties' tracking addresses in the background and forgets them.
class TrackingEventSender : public lang::Object {
public:
    // Returns at once; nothing is reported back.
    virtual void track3rdParty(const std::string& url) = 0;
};

// One GET per address, one after another on a worker of its own; the addresses still queued when it
// goes are called before the destructor returns.
class DefaultTrackingEventSender : public TrackingEventSender {
public:
    DefaultTrackingEventSender();
    ~DefaultTrackingEventSender() override;

    void track3rdParty(const std::string& url) override;

private:
    lang::Ptr<TaskDispatcher> m_dispatcher;
};

} // namespace nbx::ads
