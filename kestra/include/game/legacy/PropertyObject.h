#pragma once

#include "game/legacy/Property.h"
#include "lang/Exception.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace game {

// Where a registered property lives in its objects, and of which type it is.
struct PropertyInfo {
    const char* type;
    int32_t offset;
};

// A class's table of named, typed properties, plus a table of per-object dynamic properties.
class PropertyObject {
public:
    using PropertyMap = std::map<std::string, PropertyInfo>;

    // Steps run for each property of a type when its object is activated, deactivated or destroyed.
    struct TypeHooks {
        std::function<void(PropertyObject*, const std::string&)> activate;
        std::function<void(PropertyObject*, const std::string&)> deactivate;
        std::function<void(PropertyObject*, const std::string&)> destroy;
    };
    using TypeHookMap = std::map<std::string, TypeHooks>;

    PropertyObject() = default;
    virtual ~PropertyObject();
    PropertyObject(const PropertyObject&) = delete;
    PropertyObject& operator=(const PropertyObject&) = delete;

    virtual PropertyMap& getClassProperties() { return classPropertiesOf<PropertyObject>(); }
    virtual PropertyMap& getDynamicProperties() { return dynamicProperties; }

    void activate();
    void deactivate();
    bool isActive() const { return active; }

    // The process-wide hooks by type name; empty unless something registers one.
    static TypeHookMap& getTypeHooks();

    // The table of class C, made empty on first use and shared by all its objects.
    template <class C> static PropertyMap& classPropertiesOf() {
        static PropertyMap table;
        return table;
    }

protected:
    // Run first in the constructor of a class with a table of its own: the first object of C copies
    // the table of Base, as Base's constructor left it, so C's table holds the inherited entries.
    template <class C, class Base> static void inheritClassProperties() {
        static bool copied = false;
        if (copied) return;
        copied = true;
        classPropertiesOf<C>() = classPropertiesOf<Base>();
    }

    template <class T, class A> void registerProperty(const std::string& name, Property<T, A>& property) {
        recordProperty(name, PropertyTypeName<T>::get(), offsetOf(&property));
    }

    template <class T, class A>
    void registerProperty(const std::string& name, Property<T, A>& property,
                          const std::type_identity_t<T>& initial, typename Property<T, A>::Handler handler) {
        registerProperty(name, property);
        property.handler = handler;
        if ((property.flags & Property<T, A>::NOTIFY) && !handler.empty()) handler(property);
        property.set(initial);
    }

    template <class T, class A, class C>
    void registerProperty(const std::string& name, Property<T, A>& property,
                          const std::type_identity_t<T>& initial, C* owner,
                          void (C::*handler)(Property<T, A>&)) {
        registerProperty(name, property, initial, typename Property<T, A>::Handler(owner, handler));
    }

    std::vector<uint8_t> dynamicData;
    PropertyMap dynamicProperties;
    bool active = false;

private:
    int32_t offsetOf(const void* member) const {
        return static_cast<int32_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(this));
    }
    void recordProperty(const std::string& name, const char* type, int32_t offset);
    // Calls the chosen step of the hooks of each property's type, in name order.
    void runHooks(const PropertyMap& table,
                  std::function<void(PropertyObject*, const std::string&)> TypeHooks::*step);
};

} // namespace game
