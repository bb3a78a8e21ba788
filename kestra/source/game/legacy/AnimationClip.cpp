/*
 * Stores the timelines of a clip in groups, one group per target name, and derives the clip's
 * length from their last keyframes. Targets fetch their group by name when a control starts.
 */
#include "game/legacy/animation/Clip.h"

#include "lang/Log.h"

#include <algorithm>

namespace game::animation {

void Clip::addTimeline(const std::string& targetName, TimelineBase* timeline) {
    // Holding the reference from the start means that a timeline refused below is released on
    // return.
    lang::Ptr<TimelineBase> held(timeline);
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const ClipEntry& e) { return e.targetName == targetName; });
    if (entry == entries.end()) {
        entries.push_back({targetName, {}});
        // The insertion may have moved the entries, so the iterator is taken again.
        entry = entries.end() - 1;
    }
    for (const auto& existing : entry->timelines) {
        if (existing->usage == timeline->usage) {
            KESTRA_LOG("", lang::log::ERROR,
                       "Clip::add() - Error: Only one instance of usage allowed for each target.");
            return;
        }
    }
    entry->timelines.push_back(std::move(held));
}

const std::vector<lang::Ptr<TimelineBase>>* Clip::findTimelines(const std::string& targetName) const {
    for (const auto& entry : entries)
        if (entry.targetName == targetName) return &entry.timelines;
    return nullptr;
}

float Clip::getLength() const {
    // A timeline without keyframes counts as 0, while a clip without timelines returns this start
    // value. Last keyframes at 0.5 and 2.0 give 2.0.
    float length = -99999.0f;
    for (const auto& entry : entries) {
        for (const auto& timeline : entry.timelines) {
            const unsigned int count = timeline->getKeyframeCount();
            length = std::max(length, count == 0 ? 0.0f : timeline->getKeyframePosition(count - 1));
        }
    }
    return length;
}

} // namespace game::animation
