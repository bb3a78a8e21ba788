#pragma once

#include "game/legacy/Component.h"
#include "game/legacy/ExclusiveStateMachine.h"
#include "lang/Identifier.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"

#include <memory>
#include <string>
#include <vector>

namespace game {

// Gives its entity named states, one active at a time; tells the entity's components of each
// transition and passes updates down its subtree up to the next state component.
class StateComponent : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::StateComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    using Machine = ExclusiveStateMachine<lang::Identifier>;

    static const lang::event::Event<void(const std::string&)> EVENT_SET_STATE;
    static const lang::event::Event<void(float)> EVENT_CHILD_UPDATE;
    static const lang::event::Event<void(float)> EVENT_UPDATE;

    StateComponent();
    ~StateComponent() override;

    const char* getTypeName() const override { return TYPE_NAME; }

    // Installs a machine of these states, first initial (replacing any earlier one, which is left).
    void createMachine(const std::vector<Machine::State>& states, const std::string& initial);
    Machine* getMachine() const { return machine.get(); }

    // The key of the (state name, "ENTER" or "EXIT") notifications to the entity's components.
    const lang::event::Event<void(const std::string&, const std::string&)>& getStateChangedEvent() const {
        return stateChangedEvent;
    }

    void setState(const std::string& name);
    void update(float dt);

private:
    void onMachineEvent(const lang::Identifier& id, Machine::Event event);
    static void updateChildren(Entity* entity, float dt);

    lang::event::Event<void(const std::string&, const std::string&)> stateChangedEvent;
    lang::event::Event<void(const lang::Identifier&, Machine::Event)> machineEvent;
    std::unique_ptr<Machine> machine;
    std::vector<lang::Ptr<lang::event::Link>> links;
};

} // namespace game
