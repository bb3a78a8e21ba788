/*
 * Runs a state machine for an entity and passes updates down to the entities below it. A state
 * change goes from the machine through the default event processor back to this component, which
 * then calls the handlers of the entity's components. Updates travel depth first, children before
 * their parent, and a deeper entity with its own StateComponent takes over its subtree. Until a
 * machine is created, requests to set a state are ignored.
 */
#include "game/legacy/StateComponent.h"

#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <string_view>

namespace game {

const lang::event::Event<void(const std::string&)> StateComponent::EVENT_SET_STATE(lang::event::newEventId(),
                                                                                   nullptr);
const lang::event::Event<void(float)> StateComponent::EVENT_CHILD_UPDATE(lang::event::newEventId(), nullptr);
const lang::event::Event<void(float)> StateComponent::EVENT_UPDATE(lang::event::newEventId(), nullptr);

namespace {

[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<StateComponent>({&StateComponent::registeredTypeName});

StateComponent* stateComponentOf(const Entity* entity) {
    // The type name is compared as text and must match exactly, which is what permits the static
    // cast. The first match in component order is taken.
    for (const auto& component : entity->getComponents())
        if (std::string_view(component->getTypeName()) == StateComponent::TYPE_NAME)
            return static_cast<StateComponent*>(component.get());
    return nullptr;
}

void deliverChildUpdate(const Entity* entity, float dt) {
    for (const auto& component : entity->getComponents())
        component->callEventHandlers(StateComponent::EVENT_CHILD_UPDATE, dt);
}

} // namespace

// Both events get a fresh id for each instance, so the subscription below hears this component's
// machine and not those of others.
StateComponent::StateComponent()
    : stateChangedEvent(lang::event::newEventId(), nullptr),
      machineEvent(lang::event::newEventId(), nullptr) {
    addEventHandler(EVENT_SET_STATE, this, &StateComponent::setState);
    addEventHandler(EVENT_UPDATE, this, &StateComponent::update);
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        machineEvent, [this](const lang::Identifier& id, Machine::Event event) { onMachineEvent(id, event); },
        true));
}

StateComponent::~StateComponent() {
    // The machine leaves its state while the subscription still reports it, but nothing is delivered:
    // the entity may be part-way through its own destruction.
    entity = nullptr;
    machine.reset();
    links.clear();
}

void StateComponent::createMachine(const std::vector<Machine::State>& states, const std::string& initial) {
    // The old machine goes first, so that its leaving is reported before the new one starts.
    // Assigning alone would construct the new machine before destroying the old.
    machine.reset();
    machine = std::make_unique<Machine>(
        states, lang::Identifier(initial), [this](const lang::Identifier& id, Machine::Event event) {
            lang::event::EventProcessor::getDefault()->fire(machineEvent, id, event);
        });
}

void StateComponent::setState(const std::string& name) {
    if (!machine) return;
    const lang::Identifier target(name);
    // Asking for the current state does nothing: it is neither left nor entered again.
    if (target == machine->getCurrent()) return;
    if (!machine->setState(target))
        KESTRA_LOG("", lang::log::WARNING,
                   "Entity[%s].StateComponent::setState( %s ) - Target state does not exist.",
                   entity ? entity->getName().c_str() : "", name.c_str());
}

void StateComponent::onMachineEvent(const lang::Identifier& id, Machine::Event event) {
    if (!entity) return;
    const std::string state = id.getText();
    const std::string eventName = Machine::getEventName(event);
    // By index: a handler may add components to the entity.
    const auto& components = entity->getComponents();
    for (size_t i = 0; i < components.size(); ++i) {
        // The extra reference keeps the component alive if a handler removes it from the entity
        // during the call.
        lang::Ptr<Component> component = components[i];
        component->callEventHandlers(stateChangedEvent, state, eventName);
    }
}

void StateComponent::update(float dt) {
    if (!entity) return;
    // Direct children are updated from here whatever components they have; updateChildren looks
    // for other owners from the next level down.
    for (Entity* child = entity->getFirstChild(); child; child = child->getNextSibling()) {
        updateChildren(child, dt);
        deliverChildUpdate(child, dt);
    }
}

void StateComponent::updateChildren(Entity* top, float dt) {
    for (Entity* child = top->getFirstChild(); child; child = child->getNextSibling()) {
        if (StateComponent* owner = stateComponentOf(child)) {
            // The owner's own update handles everything below it, so descending here as well would
            // update that subtree twice. For a child B with a plain child C and an owner D, C gets
            // the child update, D's owner gets EVENT_UPDATE, and B follows last.
            owner->callEventHandlers(EVENT_UPDATE, dt);
            continue;
        }
        updateChildren(child, dt);
        deliverChildUpdate(child, dt);
    }
}

} // namespace game
