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

void addListener(Listener* listener) {
    listeners().add(listener);
}

void removeListener(Listener* listener) {
    listeners().remove(listener);
}

} // namespace lang::analytics
