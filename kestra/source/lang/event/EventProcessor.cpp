/*
 * Gives events their ids and records, and runs posted calls through the queues of an
 * EventProcessor. A call enters a queue through enqueue, and update later advances and runs the
 * first queue only. The default processor also carries the permanent RUN listener, which simply
 * calls the function it is given.
 */
#include "lang/event/EventProcessor.h"

#include "lang/Exception.h"
#include "lang/Log.h"

#include <unordered_map>

namespace lang::event {

namespace {

int32_t g_nextEventId = 1;

std::unordered_map<int32_t, EventRecord>& eventRegistry() {
    // The map is created on first use, so static initialisers can register events in any order,
    // and it is never deleted, so it stays usable during exit.
    static std::unordered_map<int32_t, EventRecord>* registry = [] {
        auto* map = new std::unordered_map<int32_t, EventRecord>;
        map->max_load_factor(1.0f);
        return map;
    }();
    return *registry;
}

} // namespace

int32_t newEventId() {
    return g_nextEventId++;
}

// The first registration of an id wins: a repeat returns the existing record and ignores the new
// names. The pointer survives later insertions, because rehashing an unordered_map does not move
// its elements.
EventRecord* detail::registerEvent(int32_t id, const char* name, const char* typeName) {
    auto& registry = eventRegistry();
    auto it = registry.find(id);
    if (it == registry.end())
        it = registry
                 .emplace(id, EventRecord{id, name ? Identifier(name) : Identifier(), 0,
                                          Identifier(typeName ? typeName : "")})
                 .first;
    return &it->second;
}

EventProcessor::EventProcessor(const char* name, const char* queueName)
    : m_name(name ? Identifier(name) : Identifier()) {
    if (queueName) m_queues.push_back(new EventQueue(queueName));
}

EventProcessor::~EventProcessor() {
    // Listener storages first, so every link still connected is detached.
    m_storages.clear();
    while (!m_queues.empty())
        m_queues.pop_back();
}

void EventProcessor::enqueue(size_t queue, const std::function<void()>& call, float delay) {
    if (queue >= m_queues.size())
        throw Exception(Format("EventProcessor '{0}': no queue {1}", m_name.getText(), queue));
    m_queues[queue]->post(call, delay);
}

void EventProcessor::update(float dt) {
    // The processor's clock never runs backwards, though the queue still receives a zero or
    // negative step.
    if (dt > 0) m_time += dt;
    if (m_queues.empty()) return;
    Ptr<EventQueue> queue = m_queues[0];
    // Advancing first lets calls that have fallen due run in this same update.
    queue->advance(dt);
    queue->run();
}

EventProcessor* EventProcessor::getDefault() {
    // Never destroyed: a detached worker (a service's clean-up, say) may still post while the process
    // exits, and links let go during the exit still detach from it.
    static EventProcessor* processor = new EventProcessor("DefaultEventProcessor", "GlobalEvents");
    return processor;
}

void EventProcessor::updateDefault(float dt) {
    getDefault()->update(dt);
}

void EventProcessor::diagnostics(int32_t state, const Identifier& name) {
    const char* pattern = state == DISPATCHING ? "Recursive call, event = '{0}'"
                          : state == DIRTY     ? "Event storage dirty, event = '{0}'"
                                               : nullptr;
    // States other than DISPATCHING and DIRTY are no error; those two are logged and then thrown.
    if (!pattern) return;
    const std::string message = Format(pattern, name.getText()).format();
    lang::log::log("EventProcessor", __FILE__, __func__, __LINE__, lang::log::ERROR, "%s", message.c_str());
    throw Exception(message.c_str());
}

Link::~Link() {
    if (m_status != NOT_CONNECTED) {
        try {
            m_status = m_statusFunction(*this, NOT_CONNECTED);
        } catch (...) {
            std::terminate();
        }
    }
    m_status = DETACHED;
}

// Must stay above g_runLink: statics in one source file are initialised in order, and the link
// listens to this event.
const Event<void(std::function<void()>)> RUN(newEventId(), "RUN");

namespace {
// The one permanent listener of "RUN", kept until exit.
const Ptr<Link> g_runLink = EventProcessor::getDefault()->doListen(
    RUN, [](std::function<void()> function) { function(); }, true);
} // namespace

} // namespace lang::event
