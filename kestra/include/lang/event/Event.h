#pragma once

#include "lang/Identifier.h"

#include <cstdint>
#include <typeinfo>

namespace lang::event {

// The process-wide record of one event id; it never moves once made.
struct EventRecord {
    int32_t id;
    Identifier name;
    int64_t listenerCount;
    Identifier typeName;
};

// The next event id (ids are taken during static initialisation, so the counter is plain).
int32_t newEventId();

namespace detail {
// The record of an id, made with that name and type name when it does not exist yet.
EventRecord* registerEvent(int32_t id, const char* name, const char* typeName);
} // namespace detail

// A typed event channel; Sig is the listener signature, such as void(float).
template <class Sig> class Event {
public:
    using Signature = Sig;

    Event(int32_t id, const char* name, const char* typeName = typeid(Event).name())
        : m_record(detail::registerEvent(id, name, typeName)) {}

    int32_t getId() const { return m_record->id; }
    const Identifier& getName() const { return m_record->name; }
    const Identifier& getTypeName() const { return m_record->typeName; }
    int64_t getListenerCount() const { return m_record->listenerCount; }
    void incListenerCount() const { ++m_record->listenerCount; }
    int64_t decListenerCount() const {
        if (m_record->listenerCount > 0) --m_record->listenerCount;
        return m_record->listenerCount;
    }

    friend bool operator==(const Event& a, const Event& b) { return a.getId() == b.getId(); }
    friend bool operator<(const Event& a, const Event& b) { return a.getId() < b.getId(); }

private:
    EventRecord* m_record;
};

// An event about one source object: listeners are found by event id, then by source.
template <class Sig> class SourcedEvent : public Event<Sig> {
public:
    explicit SourcedEvent(int32_t id, const char* typeName = typeid(SourcedEvent).name())
        : Event<Sig>(id, nullptr, typeName) {}
    SourcedEvent(const SourcedEvent& event, const void* source) : Event<Sig>(event), m_source(source) {}

    const void* getSource() const { return m_source; }

    friend bool operator==(const SourcedEvent& a, const SourcedEvent& b) {
        return a.getId() == b.getId() && a.m_source == b.m_source;
    }
    friend bool operator<(const SourcedEvent& a, const SourcedEvent& b) {
        return a.getId() != b.getId() ? a.getId() < b.getId() : a.m_source < b.m_source;
    }

private:
    const void* m_source = nullptr;
};

} // namespace lang::event
