#include "lang/Analytics.h"

#include "lang/ListenerSet.h"
#include "lang/Log.h"

namespace lang::analytics {

namespace {

// Never freed: an event logged during static destruction, or racing the last removal, finds it.
ListenerSet<Listener>& listeners() {
    static ListenerSet<Listener>* const instance = new ListenerSet<Listener>;
    return *instance;
}

} // namespace

void logEvent(const std::string& name, const std::map<std::string, std::string>& params) {
    ListenerSet<Listener>& set = listeners();
    if (set.size() == 0) return;
    const EventRecord record{log::detail::timeStamp(), name, params};
    set.forEach([&](Listener& listener) { listener.onEvent(record); });
}

bool isPlainEventName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == ':' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void addListener(Listener* listener) {
    listeners().add(listener);
}

void removeListener(Listener* listener) {
    listeners().remove(listener);
}

} // namespace lang::analytics
