/*
 * Runs named actions on a list of targets. start makes an action active and starts it on the
 * targets, update advances the time of the active ones, and updateTargets makes the targets show
 * the result. A run that reaches its target time goes through finishRun and, if it has no
 * onFinished callback, is stopped by a later update. Applying and finishing can call back into
 * this class, so the loops go by index and hold a reference to the element in hand.
 */
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/Resource.h"

#include "lang/Log.h"

#include <algorithm>

namespace game::animation {

namespace {

template <class List> Control* findByName(const List& list, const std::string& name) {
    for (const auto& action : list)
        if (action->name == name) return action.get();
    return nullptr;
}

// Removes the element at index by moving the last one into its place.
template <class T> void swapRemove(std::vector<T>& list, size_t index) {
    // Taking the element out first delays its release until the function returns, when the list is
    // whole again. Removing index 1 from A, B, C, D leaves A, D, C, so order is not kept.
    T removed = std::move(list[index]);
    if (index + 1 != list.size()) list[index] = std::move(list.back());
    list.pop_back();
}

template <class T, class P> size_t indexOf(const std::vector<lang::Ptr<T>>& list, const P* item) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item) return i;
    // The list's size stands for "not found", and callers compare against it.
    return list.size();
}

} // namespace

Animation::~Animation() {
    // Actions held elsewhere outlive their interface and must not reach back into it.
    for (const auto& action : actions)
        action->owner = nullptr;
}

Control* Animation::addAction(const std::string& name, Clip* clip) {
    // The clip may already belong to this action, and clearing the clips could then release its
    // last reference.
    lang::Ptr<Clip> heldClip(clip);
    Control* action = findAction(name);
    if (!action) {
        action = new Control;
        action->name = name;
        action->owner = this;
        actions.emplace_back(action);
    }
    // An existing action keeps its identity and its state; only its clips are replaced. A null
    // clip leaves it with none.
    action->clips.clear();
    if (clip) action->addClip(clip);
    return action;
}

Control* Animation::findAction(const std::string& name) const {
    return findByName(actions, name);
}

Control* Animation::findActiveAction(const std::string& name) const {
    return findByName(activeActions, name);
}

Control* Animation::start(const std::string& name, int32_t mode) {
    // An action that is already active is restarted from time 0 and not listed twice.
    lang::Ptr<Control> action(findActiveAction(name));
    if (!action) {
        action = findAction(name);
        if (!action) return nullptr;
        activeActions.push_back(action);
    }
    action->state = STOPPED;
    action->setTime(0.0f);
    if (mode == START_TO_END) {
        action->targetTime = action->getLength();
        action->state = RUNNING_TO_TARGET;
    } else {
        action->state = RUNNING;
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        lang::Ptr<Target> target = targets[i];
        target->startControl(action.get());
        // The starting values show at once, without waiting for the next frame.
        target->apply(APPLY_STARTED);
    }
    return action.get();
}

void Animation::stop(const std::string& name) {
    if (Control* action = findActiveAction(name)) stopAction(action);
}

void Animation::stopAction(Control* action) {
    const size_t index = indexOf(activeActions, action);
    if (index == activeActions.size()) return;
    // The active list may hold the last reference, and the action is still needed below.
    lang::Ptr<Control> held(action);
    swapRemove(activeActions, index);
    for (size_t i = 0; i < targets.size(); ++i) {
        lang::Ptr<Target> target = targets[i];
        target->stopControl(action);
    }
    action->state = STOPPED;
    action->setTime(0.0f);
    // The states are deleted last. By now each target has dropped its pointers to them in
    // stopControl, and the apply triggered by setTime would otherwise reach deleted states.
    action->clearStates();
}

void Animation::reset() {
    for (size_t i = 0; i < activeActions.size(); ++i) {
        lang::Ptr<Control> action = activeActions[i];
        // The action stays active and bound to its targets, but update passes over it until its
        // state changes.
        action->state = STOPPED;
        action->setTime(0.0f);
    }
}

void Animation::update(float dt) {
    if (playMode != 2) return;
    for (size_t i = 0; i < activeActions.size(); ++i) {
        lang::Ptr<Control> action = activeActions[i];
        const float delta = action->speed * dt;
        switch (action->state) {
        case UNINITIALIZED:
            KESTRA_LOG("", lang::log::ERROR, "Animation::Update() - Uninitialized control found active.");
            break;
        case STOPPED:
            break;
        case RUNNING:
            action->time += delta;
            break;
        case RUNNING_TO_TARGET: {
            const float remaining = action->targetTime - action->time;
            if (remaining > 0) {
                // The step is cut off at the target time: at time 1.75 with target 2 and delta
                // 0.5, time becomes exactly 2 and the run finishes.
                if (delta >= remaining) {
                    action->time = action->targetTime;
                    finishRun(action.get());
                } else {
                    action->time += delta;
                }
            } else if (remaining < 0) {
                // A target time in the past is approached backwards: at time 3 with target 2 and
                // delta 0.25, time becomes 2.75.
                if (delta >= -remaining) {
                    action->time = action->targetTime;
                    finishRun(action.get());
                } else {
                    action->time -= delta;
                }
            }
            break;
        }
        case FINISHED:
            stopAction(action.get());
            break;
        default:
            break;
        }
    }
}

void Animation::finishRun(Control* action) {
    // The targets must show the end of the run before the callback hears of it, so an end time not
    // yet applied is applied here.
    if (action->appliedTime != action->targetTime) {
        for (size_t i = 0; i < targets.size(); ++i) {
            lang::Ptr<Target> target = targets[i];
            target->apply(APPLY_REFRESH);
        }
        markApplied();
    }
    if (action->onFinished)
        action->onFinished(0, action);
    else
        action->state = FINISHED;
}

void Animation::markApplied() {
    // finishRun compares this time with the target time to see whether a last apply is needed.
    for (const auto& action : activeActions)
        action->appliedTime = action->time;
}

void Animation::updateTargets(int reason) {
    for (size_t i = 0; i < targets.size(); ++i) {
        lang::Ptr<Target> target = targets[i];
        target->apply(reason);
    }
    markApplied();
}

void Animation::addTarget(Target* target) {
    // Null and targets already in the list are ignored.
    if (!target || indexOf(targets, target) != targets.size()) return;
    lang::Ptr<Target> held(target);
    targets.push_back(held);
    for (size_t i = 0; i < activeActions.size(); ++i) {
        lang::Ptr<Control> action = activeActions[i];
        // The new target joins the active actions at their current time, which is not reset.
        target->startControl(action.get());
        target->apply(APPLY_STARTED);
    }
}

void Animation::removeTarget(Target* target) {
    const size_t index = indexOf(targets, target);
    if (index == targets.size()) return;
    lang::Ptr<Target> held(target);
    for (size_t i = 0; i < activeActions.size(); ++i) {
        lang::Ptr<Control> action = activeActions[i];
        // The delegates get a last call while the action's states are still bound.
        target->apply(APPLY_STOPPING);
        target->stopControl(action.get());
    }
    // The target may have moved while the actions stopped on it.
    const size_t now = indexOf(targets, target);
    if (now != targets.size()) swapRemove(targets, now);
}

Target* Animation::findTarget(const std::string& name) const {
    for (const auto& target : targets)
        if (target->getName() == name) return target.get();
    return nullptr;
}

void Animation::releaseTargets() {
    for (size_t t = 0; t < targets.size(); ++t) {
        lang::Ptr<Target> target = targets[t];
        for (size_t i = 0; i < activeActions.size(); ++i) {
            lang::Ptr<Control> action = activeActions[i];
            target->apply(APPLY_STOPPING);
            target->stopControl(action.get());
        }
    }
    // The list is already empty when the references are dropped, so code run by a target's
    // destructor finds no targets here. The actions remain active.
    std::vector<lang::Ptr<Target>> released;
    released.swap(targets);
}

void Animation::restartTargets() {
    for (size_t t = 0; t < targets.size(); ++t) {
        lang::Ptr<Target> target = targets[t];
        for (size_t i = 0; i < activeActions.size(); ++i)
            target->startControl(activeActions[i].get());
    }
}

bool Animation::load(const util::JSON& json) {
    return loadAnimationJSON(*this, json);
}

void Animation::save(util::JSON& json) const {
    saveAnimationJSON(json, *this);
}

} // namespace game::animation
