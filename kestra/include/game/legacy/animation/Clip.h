#pragma once

#include "game/legacy/animation/Timeline.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <string>
#include <vector>

namespace game::animation {

struct ClipEntry {
    std::string targetName;
    std::vector<lang::Ptr<TimelineBase>> timelines;
};

// Named timelines grouped by target name, at most one per usage and target.
class Clip : public lang::Object {
public:
    explicit Clip(std::string name) : name(std::move(name)) {}

    const std::string& getName() const { return name; }
    const std::vector<ClipEntry>& getEntries() const { return entries; }

    void addTimeline(const std::string& targetName, TimelineBase* timeline);
    // The target's timelines, or null when the clip drives no target of that name.
    const std::vector<lang::Ptr<TimelineBase>>* findTimelines(const std::string& targetName) const;
    // The last keyframe position over all timelines; -99999 with none.
    float getLength() const;

private:
    std::string name;
    std::vector<ClipEntry> entries;
};

} // namespace game::animation
