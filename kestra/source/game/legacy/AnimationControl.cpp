/*
 * Holds one action's time, its clips and the states its timelines have created for each target.
 * The control owns those states and deletes them, while targets keep plain pointers and must drop
 * them first. Setting the time through setTime applies it to the owner's targets at once.
 */
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/Control.h"
#include "game/legacy/animation/Timeline.h"

#include <algorithm>

namespace game::animation {

Control::~Control() {
    clearStates();
}

void Control::setTime(float t) {
    time = t;
    // The owner is null once the owning Animation is destroyed; then only the time changes.
    if (owner) owner->updateTargets(APPLY_TIME_SET);
}

void Control::addClip(Clip* clip) {
    const float oldLength = getLength();
    clips.emplace_back(clip);
    // A run to the end follows the clips added while it runs.
    if (state == RUNNING_TO_TARGET && targetTime == oldLength) targetTime = getLength();
}

float Control::getLength() const {
    if (clips.empty()) return 0.0f;
    float length = clips[0]->getLength();
    for (const auto& clip : clips)
        length = std::max(length, clip->getLength());
    return length;
}

StateBase* Control::addState(Target* target, TimelineBase* timeline) {
    auto record = std::find_if(targetStates.begin(), targetStates.end(),
                               [&](const TargetStates& r) { return r.target == target; });
    if (record != targetStates.end()) {
        // A timeline started again on the same target gets its existing state back, without a
        // reset.
        for (StateBase* state : record->states)
            if (state->getTimeline() == timeline) return state;
    }
    StateBase* state = timeline->createState();
    if (!state) return nullptr;
    state->control = this;
    state->reset(0.0f);
    if (record != targetStates.end())
        record->states.push_back(state);
    else
        targetStates.push_back({target, {state}});
    return state;
}

void Control::removeState(Target* target, TimelineBase* timeline) {
    auto record = std::find_if(targetStates.begin(), targetStates.end(),
                               [&](const TargetStates& r) { return r.target == target; });
    if (record == targetStates.end()) return;
    auto& states = record->states;
    auto found = std::find_if(states.begin(), states.end(),
                              [&](StateBase* s) { return s->getTimeline() == timeline; });
    if (found == states.end()) return;
    delete *found;
    *found = states.back();
    states.pop_back();
    // Dropping the empty record lets findStates answer null instead of an empty list.
    if (states.empty()) targetStates.erase(record);
}

const std::vector<StateBase*>* Control::findStates(const Target* target) const {
    for (const auto& record : targetStates)
        if (record.target == target) return &record.states;
    return nullptr;
}

void Control::clearStates() {
    std::vector<TargetStates> cleared;
    // The list is detached first, so lookups made while the states are deleted find none of them.
    cleared.swap(targetStates);
    for (auto& record : cleared)
        for (StateBase* state : record.states)
            delete state;
}

} // namespace game::animation
