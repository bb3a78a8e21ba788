#pragma once

#include "lang/Identifier.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/EventQueue.h"
#include "lang/event/Link.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace lang::event {

// Owner of the deferred-call queues and of the listener lists of synchronous events.
class EventProcessor {
public:
    class StorageStateMapBase : public Object {
    public:
        virtual size_t size() const = 0;
    };

    template <class Sig> class EventHandle : public Object {
    public:
        EventHandle(Link* link, std::function<Sig> listener) : link(link), listener(std::move(listener)) {}
        ~EventHandle() override {
            if (!link) return;
            link->setHeld(false);
            link->detach();
        }
        Link* link;
        std::function<Sig> listener;
    };

    enum StorageStatus : int32_t { IDLE = 0, DISPATCHING = 1, DIRTY = 2 };

    template <class Sig> struct StorageState {
        std::vector<Ptr<EventHandle<Sig>>> handles;
        int32_t state = IDLE;
    };

    template <class E, class Sig>
    class StorageStateMap : public StorageStateMapBase, public std::map<E, StorageState<Sig>> {
    public:
        size_t size() const override { return std::map<E, StorageState<Sig>>::size(); }
    };

    EventProcessor(const char* name, const char* queueName);
    virtual ~EventProcessor();
    EventProcessor(const EventProcessor&) = delete;
    EventProcessor& operator=(const EventProcessor&) = delete;

    void enqueue(size_t queue, const std::function<void()>& call, float delay);
    virtual void update(float dt);

    static EventProcessor* getDefault();
    static void updateDefault(float dt);
    // Seconds of update time so far: the sum of every dt given to update, the clock of frame-driven
    // animations.
    double getTime() const { return m_time; }

    const Identifier& getName() const { return m_name; }

    // Subscribes callable to event; the returned link's lifetime is the subscription.
    template <class E, class F>
    Ptr<Link> doListen(const E& event, F callable, bool connectNow, EventListener* owner = nullptr);

    // Calls the event's listeners now, on this thread, in subscription order.
    template <class E, class... Args> void fire(const E& event, Args&&... args);

    // Posts the firing of event with copies of args to a queue.
    template <class E, class... Args> void enqueue(size_t queue, float delay, const E& event, Args... args) {
        enqueue(
            queue, [this, event, ... args = std::move(args)] { fire(event, args...); }, delay);
    }

    // Logs and throws the firing error of a storage state (1 recursive call, 2 dirty storage).
    static void diagnostics(int32_t state, const Identifier& name);

    template <class E> auto* getStorageStateMap(const E& event, bool create);
    template <class E> auto* getStorageState(const E& event, bool create);
    // As above, also handing back the event's storage map (null when there is none).
    template <class E>
    auto* getStorageState(const E& event, bool create, StorageStateMap<E, typename E::Signature>*& map);

    template <class E, class S> void finishCall(const E& event, S& state);

private:
    template <class E> using SigOf = typename E::Signature;
    template <class E> using MapOf = StorageStateMap<E, SigOf<E>>;
    template <class E> Link::Status disconnect(Link& link, const E& event);

    Identifier m_name;
    std::vector<Ptr<EventQueue>> m_queues;
    std::map<int32_t, Ptr<StorageStateMapBase>> m_storages;
    double m_time = 0;
};

template <class E> auto* EventProcessor::getStorageStateMap(const E& event, bool create) {
    auto it = m_storages.find(event.getId());
    if (it != m_storages.end()) return static_cast<MapOf<E>*>(it->second.get());
    if (!create) return static_cast<MapOf<E>*>(nullptr);
    auto* map = new MapOf<E>;
    m_storages.emplace(event.getId(), Ptr<StorageStateMapBase>(map));
    return map;
}

template <class E>
auto* EventProcessor::getStorageState(const E& event, bool create,
                                      StorageStateMap<E, typename E::Signature>*& map) {
    using State = StorageState<SigOf<E>>;
    map = getStorageStateMap(event, create);
    if (!map) return static_cast<State*>(nullptr);
    auto it = map->find(event);
    if (it != map->end()) return &it->second;
    return create ? &(*map)[event] : static_cast<State*>(nullptr);
}

template <class E> auto* EventProcessor::getStorageState(const E& event, bool create) {
    MapOf<E>* map = nullptr;
    return getStorageState(event, create, map);
}

template <class E, class F>
Ptr<Link> EventProcessor::doListen(const E& event, F callable, bool connectNow, EventListener* owner) {
    if (event.getName().empty())
        lang::log::log("EventProcessor", __FILE__, __func__, __LINE__, lang::log::WARNING,
                       "doListen: unnamed event, id = %i", static_cast<int>(event.getId()));
    auto status = [this, event, callable](Link& link, Link::Status request) -> Link::Status {
        if (request == Link::CONNECTED) {
            if (link.getStatus() != Link::NOT_CONNECTED) return link.getStatus();
            getStorageState(event, true)
                ->handles.push_back(new EventHandle<SigOf<E>>(&link, std::function<SigOf<E>>(callable)));
            link.setHeld(true);
            event.incListenerCount();
            return Link::CONNECTED;
        }
        // Only a link whose listener is still held reaches the processor: one detached by the death of
        // its handle may have outlived it, while one detached by its user leaves with its listener.
        if (request == Link::NOT_CONNECTED && link.isHeld()) return disconnect(link, event);
        return link.getStatus();
    };
    Ptr<Link> link(new Link(status, owner, this));
    if (connectNow) link->connect();
    return link;
}

template <class E> Link::Status EventProcessor::disconnect(Link& link, const E& event) {
    link.setHeld(false);
    auto* state = getStorageState(event, false);
    if (state) {
        auto& handles = state->handles;
        auto it =
            std::find_if(handles.begin(), handles.end(), [&](const auto& h) { return h->link == &link; });
        if (it != handles.end()) {
            if (state->state != IDLE) {
                // The listener may be the one running: it is destroyed when the firing ends.
                (*it)->link = nullptr;
                state->state = DIRTY;
            } else {
                handles.erase(it);
                if (handles.empty()) {
                    auto* map = getStorageStateMap(event, false);
                    map->erase(event);
                    if (map->empty()) m_storages.erase(event.getId());
                }
            }
        }
    }
    event.decListenerCount();
    return Link::NOT_CONNECTED;
}

template <class E, class S> void EventProcessor::finishCall(const E& event, S& state) {
    const bool dirty = state.state == DIRTY;
    state.state = IDLE;
    if (!dirty) return;
    auto& handles = state.handles;
    handles.erase(
        std::remove_if(handles.begin(), handles.end(), [](const auto& h) { return h->link == nullptr; }),
        handles.end());
    if (handles.empty()) {
        auto* map = getStorageStateMap(event, false);
        map->erase(event);
        if (map->empty()) m_storages.erase(event.getId());
    }
}

template <class E, class... Args> void EventProcessor::fire(const E& event, Args&&... args) {
    if (event.getListenerCount() == 0) return;
    auto* map = getStorageStateMap(event, false);
    if (!map) return;
    Ptr<StorageStateMapBase> keep(map);
    auto it = map->find(event);
    if (it == map->end()) return;
    auto& state = it->second;
    if (state.state != IDLE) diagnostics(state.state, event.getName());

    using State = StorageState<SigOf<E>>;
    struct Finish {
        EventProcessor* processor;
        const E& event;
        State& firing;
        ~Finish() { processor->finishCall(event, firing); }
    };
    state.state = DISPATCHING;
    const size_t n = state.handles.size();
    Finish finish{this, event, state};
    for (size_t i = 0; i < n; ++i) {
        Ptr<EventHandle<SigOf<E>>> handle = state.handles[i];
        if (handle->link) handle->listener(args...);
    }
}

// Fired with a function, the event "RUN" runs it; worker threads post their callbacks through it.
extern const Event<void(std::function<void()>)> RUN;

} // namespace lang::event
