#pragma once

#include "game/legacy/PropertyObject.h"
#include "lang/FastDelegate.h"
#include "lang/Object.h"
#include "lang/event/Event.h"
#include "util/JSON.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace game {

class Entity;
class SystemComponent;

// The next id of the one sequence that components and entities share; the first is 1.
uint32_t nextUniqueId();

// A unit of behaviour or data of one entity, attached to the systems it names while active.
class Component : public PropertyObject, public lang::Object {
public:
    static constexpr const char TYPE_NAME[] = "game::Component";

    // A handler of one event in a component's table: the object and its bound member function.
    struct EventHandler {
        Component* object;
        std::any function; // lang::FastDelegate of the event's signature
    };

    // Reads a property's value from scene data: (value, component, property name, type name or null).
    using PropertyDeserializer =
        std::function<void(const util::JSON&, Component*, const std::string&, const char*)>;
    using PropertyDeserializerMap = std::map<std::string, PropertyDeserializer>;

    Component();
    ~Component() override;

    PropertyMap& getClassProperties() override { return classPropertiesOf<Component>(); }
    virtual util::JSON describeProperties() { return {}; }
    virtual util::JSON serialize() { return {}; }
    virtual void deserialize(const util::JSON&) {}
    virtual void onActivate() {}
    virtual void onDeactivate() {}
    virtual const char* getTypeName() const { return TYPE_NAME; }

    void requireSystem(const std::string& name);
    void attachSystems();
    void activate();
    void deactivate();
    void detachFromSystem(SystemComponent* system, bool notify);

    void loadFromJSON(const util::JSON& data);
    void deserializeProperties(const util::JSON& data);

    Entity* getEntity() const { return entity; }
    void setEntity(Entity* e) { entity = e; }
    uint32_t getId() const { return id; }
    const std::map<std::string, SystemComponent*>& getSystems() const { return systems; }

    // Files a handler of this component under the event's id.
    template <class Sig, class C, class M>
    void addEventHandler(const lang::event::Event<Sig>& event, C* object, M method) {
        eventHandlers[event.getId()].push_back({object, lang::FastDelegate<Sig>(object, method)});
    }
    // Calls this component's handlers of the event, the last registered first.
    template <class Sig, class... Args>
    void callEventHandlers(const lang::event::Event<Sig>& event, Args&&... args) const {
        auto it = eventHandlers.find(event.getId());
        if (it == eventHandlers.end()) return;
        for (size_t i = it->second.size(); i-- > 0;)
            std::any_cast<const lang::FastDelegate<Sig>&>(it->second[i].function)(args...);
    }

    // The process-wide table the property pass reads from; empty unless something registers one.
    static PropertyDeserializerMap& getPropertyDeserializers();

protected:
    Entity* entity = nullptr;
    uint32_t id;
    std::map<std::string, SystemComponent*> systems;
    std::map<int32_t, std::vector<EventHandler>> eventHandlers;
};

} // namespace game
