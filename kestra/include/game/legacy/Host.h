#pragma once

#include "game/legacy/EntityHierarchy.h"
#include "lang/Ptr.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace gr {
class Context;
}

namespace game {

class CameraComponent;
class Component;
class Entity;
class SystemComponent;

// Makes a new component of one class, or null.
using ComponentFactory = std::function<lang::Ptr<Component>()>;

// The scene library's process-wide state.
class Host {
public:
    Host() = delete;

    static void setContext(gr::Context* context);
    static gr::Context* getContext();

    static std::vector<CameraComponent*>& getCameras();

    // Registers a system under a name; a name that already holds one keeps it (with a warning).
    static void addSystem(const std::string& name, SystemComponent* system);
    static SystemComponent* findSystem(const std::string& name);
    static std::map<std::string, lang::Ptr<SystemComponent>>& getSystems();

    static std::map<std::string, ComponentFactory>& getComponentFactories();

    // Replaces the root entity at once: the old tree leaves the active tree, the new one joins it.
    static void setRootEntity(Entity* root);
    static Entity* getRootEntity();
    static EntityHierarchy& getHierarchy();

    // Stores a component class's factory under its type name, then publishes the name in registered.
    static void registerComponentClass(const char* typeName, ComponentFactory factory,
                                       const char*& registered);
    // The start-up trace of a unit: a line for each class it uses whose registration has run.
    static void traceLoadedComponents(std::initializer_list<const char* const*> registeredNames);
    // Both steps for class C, made by its default constructor, from a unit's static initialisation.
    template <class C> static bool registerComponentClass(std::initializer_list<const char* const*> traced) {
        traceLoadedComponents(traced);
        registerComponentClass(
            C::TYPE_NAME, [] { return lang::Ptr<Component>(new C); }, C::registeredTypeName);
        return true;
    }
};

} // namespace game
