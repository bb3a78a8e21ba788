/*
 * Runs a component's life: it records the systems it wants, attaches to them on activation, lets
 * go of them on deactivation, and fills its properties from JSON. A slot in the systems table is
 * null until the named system is found, and holds the system while attached. Deactivation empties
 * each slot before telling the system, so a call back into this component finds it already
 * detached.
 */
#include "game/legacy/Component.h"

#include "game/legacy/Host.h"
#include "game/legacy/SystemComponent.h"
#include "lang/Log.h"

namespace game {

uint32_t nextUniqueId() {
    static uint32_t next = 1;
    return next++;
}

Component::Component() : id(nextUniqueId()) {}

Component::~Component() = default;

Component::PropertyDeserializerMap& Component::getPropertyDeserializers() {
    static PropertyDeserializerMap deserializers;
    return deserializers;
}

void Component::requireSystem(const std::string& name) {
    systems.emplace(name, nullptr);
}

void Component::attachSystems() {
    for (auto& [name, system] : systems) {
        // Already attached: activating again must not attach twice.
        if (system) continue;
        system = Host::findSystem(name);
        // A system that is missing leaves its slot null, so the next activation looks it up again.
        if (system)
            system->addComponent(this);
        else
            KESTRA_LOG("Component", lang::log::WARNING, "Failed to attach to system \"%s\"", name.c_str());
    }
}

void Component::activate() {
    // Systems come first, then the property hooks, so onActivate runs after both.
    attachSystems();
    PropertyObject::activate();
    onActivate();
}

// onDeactivate is not called here; Entity calls it beforehand.
void Component::deactivate() {
    PropertyObject::deactivate();
    // The system may hold the last reference to this component.
    lang::Ptr<Component> keep(refCounts() ? this : nullptr);
    for (auto& [name, system] : systems) {
        if (!system) continue;
        SystemComponent* attached = system;
        system = nullptr;
        attached->removeComponent(this);
    }
}

void Component::detachFromSystem(SystemComponent* system, bool notify) {
    for (auto it = systems.rbegin(); it != systems.rend(); ++it) {
        if (it->second != system) continue;
        if (notify) system->removeComponent(this);
        it->second = nullptr;
    }
}

void Component::loadFromJSON(const util::JSON& data) {
    deserializeProperties(data);
    deserialize(data);
}

void Component::deserializeProperties(const util::JSON& data) {
    // A copy, so a deserializer that registers another type cannot disturb the lookups.
    const PropertyDeserializerMap deserializers = getPropertyDeserializers();
    data.expectType(util::JSON::Object);
    const PropertyMap& table = getClassProperties();
    for (const auto& member : data.getObject()) {
        auto property = table.find(member.key);
        if (property == table.end()) continue;
        auto deserializer = deserializers.find(property->second.type);
        if (deserializer != deserializers.end())
            deserializer->second(member.value, this, member.key, nullptr);
    }
    auto dynamic = data.find("DynamicProperties");
    if (!dynamic) return;
    dynamic->expectType(util::JSON::Object);
    for (const auto& member : dynamic->getObject()) {
        const util::JSON& type = member.value.at("type");
        type.expectType(util::JSON::String);
        auto deserializer = deserializers.find(type.getString());
        if (deserializer == deserializers.end()) continue;
        auto value = member.value.find("data");
        // For a class property the last argument is null; here it is the type name read from the
        // JSON, and a missing "data" passes a default JSON value.
        deserializer->second(value ? *value : util::JSON(), this, member.key, type.getString().c_str());
    }
}

} // namespace game
