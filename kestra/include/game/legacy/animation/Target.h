#pragma once

#include "lang/Object.h"

#include <string>

namespace game::animation {

class Control;

// Why a target is asked to apply its values.
enum ApplyReason : int {
    APPLY_STARTED = 0,
    APPLY_STOPPING = 1,
    APPLY_TIME_SET = 2,
    APPLY_FRAME = 3,
    APPLY_REFRESH = 4,
};

// What the actions of an animation drive, known by name.
class Target : public lang::Object {
public:
    ~Target() override = default;
    virtual const std::string& getName() const = 0;
    virtual void startControl(Control* control) = 0;
    virtual void stopControl(Control* control) = 0;
    virtual void apply(int reason) = 0;
};

} // namespace game::animation
