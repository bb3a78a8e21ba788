#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <functional>

namespace lang::event {

class EventProcessor;

// An owner that keeps links of its own; the engine only stores the pointer with the link.
class EventListener {
public:
    virtual ~EventListener() = default;
};

// One subscription; destroying the link ends it.
class Link : public Object {
public:
    enum Status : int32_t { CONNECTED = 0, NOT_CONNECTED = 1, DETACHED = 2 };
    using StatusFunction = std::function<Status(Link&, Status)>;

    Link(StatusFunction statusFunction, EventListener* owner, EventProcessor* processor)
        : m_statusFunction(std::move(statusFunction)), m_owner(owner), m_processor(processor) {}
    ~Link() override;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void connect() {
        if (m_status != CONNECTED) m_status = m_statusFunction(*this, CONNECTED);
    }
    Status getStatus() const { return m_status; }
    void detach() { m_status = DETACHED; }

    EventListener* getOwner() const { return m_owner; }
    EventProcessor* getProcessor() const { return m_processor; }

    // Whether the processor still holds this link's listener; a detached link may still have one,
    // which must go with the link.
    bool isHeld() const { return m_held; }
    void setHeld(bool held) { m_held = held; }

private:
    StatusFunction m_statusFunction;
    Status m_status = NOT_CONNECTED;
    EventListener* m_owner;
    EventProcessor* m_processor;
    bool m_held = false;
};

} // namespace lang::event
