#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lang::analytics {

struct EventRecord {
    int64_t timeMs;
    std::string name;
    std::map<std::string, std::string> params;
};

class Listener {
public:
    virtual void onEvent(const EventRecord& event) = 0;
    // Declared for the analytics service layers; the engine itself never calls it.
    virtual void onEndEvent(const EventRecord& event) { (void)event; }
    virtual ~Listener() = default;
};

void logEvent(const std::string& name, const std::map<std::string, std::string>& params);
// Whether a name that a web page asks to log is one the analytics backends take: [A-Za-z0-9_.:-]{1,64}.
bool isPlainEventName(const std::string& name);
void addListener(Listener* listener);
void removeListener(Listener* listener);

} // namespace lang::analytics
