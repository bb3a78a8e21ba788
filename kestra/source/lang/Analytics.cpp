#include "lang/Analytics.h"

#include "lang/Log.h"

#include <memory>
#include <set>

namespace lang::analytics {

namespace {
std::unique_ptr<std::set<Listener*>> g_listeners;
}

void logEvent(const std::string& name, const std::map<std::string, std::string>& params) {
    if (!g_listeners) return;
    const EventRecord record{log::detail::timeStamp(), name, params};
    for (Listener* listener : *g_listeners)
        listener->onEvent(record);
}

void addListener(Listener* listener) {
    if (!g_listeners) g_listeners = std::make_unique<std::set<Listener*>>();
    g_listeners->insert(listener);
}

void removeListener(Listener* listener) {
    if (!g_listeners) return;
    g_listeners->erase(listener);
    if (g_listeners->empty()) g_listeners.reset();
}

} // namespace lang::analytics
