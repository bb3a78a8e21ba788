#pragma once

#include "game/legacy/animation/Target.h"
#include "lang/FastDelegate.h"

#include <string>
#include <vector>

namespace game {
class Entity;
}

namespace game::animation {

class Control;
class StateBase;
class TimelineBase;

// Writes the value of a playback state to an entity: (reason, entity, state).
using ApplyDelegate = lang::FastDelegate<void(int, game::Entity*, StateBase*)>;

struct ApplyHandler {
    std::string usage;
    ApplyDelegate delegate;
};

// What the "event" usage calls: a playback state whose value is a callback implements this.
class CallbackState {
public:
    using Callback = lang::FastDelegate<void(game::Entity*, StateBase*)>;
    virtual ~CallbackState() = default;
    virtual const Callback& getCallback() const = 0;
};

// Drives one entity, known by its name: per usage, a stack of playback states and the delegate that
// writes the top one.
class EntityTarget : public Target {
public:
    struct Binding {
        ApplyDelegate delegate;
        std::vector<StateBase*> states;
        bool changing = false;
    };

    EntityTarget(game::Entity* entity, const std::vector<ApplyHandler>* defaultHandlers);

    const std::string& getName() const override { return name; }
    void startControl(Control* control) override;
    void stopControl(Control* control) override;
    void apply(int reason) override;

    game::Entity* getEntity() const { return entity; }
    void setEntity(game::Entity* entity);
    void setApplyHandler(const std::string& usage, const ApplyDelegate& delegate);
    ApplyDelegate findApplyHandler(const std::string& usage) const;
    void addCallbackState(Control* control, TimelineBase* timeline);
    const std::vector<Binding>& getBindings() const { return bindings; }

    static void addDefaultApplyHandlers(std::vector<ApplyHandler>& list);

    static void applyTranslation(int reason, game::Entity* entity, StateBase* state);
    static void applyRotation(int reason, game::Entity* entity, StateBase* state);
    static void applyScale(int reason, game::Entity* entity, StateBase* state);
    static void handleApplySprite(int reason, game::Entity* entity, StateBase* state);
    static void applyEvent(int reason, game::Entity* entity, StateBase* state);

private:
    std::string name;
    game::Entity* entity;
    std::vector<Binding> bindings;
    std::vector<ApplyHandler> handlers;
    const std::vector<ApplyHandler>* defaultHandlers;
};

} // namespace game::animation
