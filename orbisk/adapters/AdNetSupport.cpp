/*
 * Splits zone lists and posts calls to the engine's event queue.
 */
#include "AdNetSupport.h"

#include "lang/event/EventProcessor.h"

namespace nbx::adapters {

std::vector<std::string> splitZones(const std::string& zoneIds) {
    std::vector<std::string> zones;
    std::string zone;
    // The added comma ends the last piece: "a, HD" gives a and HD, the empty piece between comma
    // and blank being dropped.
    for (char c : zoneIds + ",") {
        if (c == ',' || c == ' ') {
            if (!zone.empty()) zones.push_back(zone);
            zone.clear();
        } else {
            zone += c;
        }
    }
    return zones;
}

void runNextFrame(const std::function<void()>& call) {
    lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, lang::event::RUN, call);
}

} // namespace nbx::adapters
