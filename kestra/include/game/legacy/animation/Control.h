#pragma once

#include "game/legacy/animation/Clip.h"
#include "lang/FastDelegate.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game::animation {

class Animation;
class StateBase;
class Target;
class TimelineBase;

enum ControlState : int32_t {
    UNINITIALIZED = 0,
    STOPPED = 1,
    RUNNING = 2,
    RUNNING_TO_TARGET = 3,
    FINISHED = 4,
};

enum StartMode : int32_t { START_FREE = 0, START_TO_END = 1 };

// An action: named clips on one clock. It owns the playback states that targets create for it.
class Control : public lang::Object {
public:
    using FinishedDelegate = lang::FastDelegate<void(int, Control*)>;
    struct TargetStates {
        Target* target;
        std::vector<StateBase*> states;
    };

    Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    ~Control() override;

    void setTime(float t);
    void addClip(Clip* clip);
    float getLength() const;

    StateBase* addState(Target* target, TimelineBase* timeline);
    void removeState(Target* target, TimelineBase* timeline);
    const std::vector<StateBase*>* findStates(const Target* target) const;
    void clearStates();

    Animation* owner = nullptr;
    ControlState state = UNINITIALIZED;
    float speed = 1.0f;
    float targetTime = 0.0f;
    float time = 0.0f;
    // A value no run reaches, so the first arrival at a target time applies.
    float appliedTime = -12345678.0f;
    std::string name = "<action_name_not_set>";
    std::vector<lang::Ptr<Clip>> clips;
    FinishedDelegate onFinished;
    std::vector<TargetStates> targetStates;
};

} // namespace game::animation
