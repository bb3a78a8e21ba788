/*
 * Runs per-type hooks over an object's properties as it is activated, deactivated and destroyed,
 * and records class properties by name, type and offset. Two tables feed the hooks: the class's
 * properties and the object's own dynamic ones. The hooks themselves sit in one table shared by
 * all objects and are looked up by the property's type.
 */
#include "game/legacy/PropertyObject.h"

#include "game/Anchor.h"
#include "lang/Identifier.h"
#include "math/Matrix.h"
#include "math/Vector.h"

namespace game {

class Entity;

namespace {

// The change events of the value types components use exist from start-up, like the class tables.
template <class... T> bool registerChangeEvents() {
    (Property<T>::changeEvent(), ...);
    return true;
}
[[maybe_unused]] const bool g_changeEventsRegistered =
    registerChangeEvents<bool, char, signed char, unsigned char, short, unsigned short, int, unsigned int,
                         long, unsigned long, long long, unsigned long long, float, double, long double,
                         std::string, std::vector<std::string>, math::float2, math::float4x4, Anchor, Entity*,
                         lang::Identifier, std::vector<lang::Identifier>>();

} // namespace

PropertyObject::~PropertyObject() {
    // Only the dynamic table is walked: members of derived classes are already destroyed when this
    // destructor runs.
    runHooks(dynamicProperties, &TypeHooks::destroy);
}

PropertyObject::TypeHookMap& PropertyObject::getTypeHooks() {
    static TypeHookMap hooks;
    return hooks;
}

void PropertyObject::activate() {
    // Set before the hooks run, and cleared after them in deactivate, so the object counts as
    // active inside the hooks of both.
    active = true;
    runHooks(getClassProperties(), &TypeHooks::activate);
    runHooks(dynamicProperties, &TypeHooks::activate);
}

void PropertyObject::deactivate() {
    runHooks(getClassProperties(), &TypeHooks::deactivate);
    runHooks(dynamicProperties, &TypeHooks::deactivate);
    active = false;
}

void PropertyObject::recordProperty(const std::string& name, const char* type, int32_t offset) {
    // If "speed" was first recorded at offset 24, later constructions report 24 again and change
    // nothing, while 32 throws.
    PropertyMap& table = getClassProperties();
    auto it = table.find(name);
    if (it == table.end()) {
        table.emplace(name, PropertyInfo{type, offset});
        return;
    }
    // Every construction registers again at the same member; another member under the name is a clash.
    if (it->second.offset != offset)
        throw lang::Exception(lang::Format("Property \"{0}\" already registered", name));
}

void PropertyObject::runHooks(const PropertyMap& table,
                              std::function<void(PropertyObject*, const std::string&)> TypeHooks::*step) {
    const TypeHookMap& hooks = getTypeHooks();
    if (hooks.empty()) return;
    for (const auto& [name, info] : table) {
        auto hook = hooks.find(info.type);
        // A type may have hooks for some steps only; an empty one is skipped.
        if (hook != hooks.end() && hook->second.*step) (hook->second.*step)(this, name);
    }
}

} // namespace game
