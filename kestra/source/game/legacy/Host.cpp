/*
 * Holds the process-wide scene state: the hierarchy, camera list, systems by name, graphics
 * context and root entity, reached through one object built on first use. The component factories
 * sit in a table of their own, which classes fill during static initialisation. Making an entity
 * the root is what activates its tree.
 */
#include "game/legacy/Host.h"

#include "game/legacy/Entity.h"
#include "game/legacy/SystemComponent.h"
#include "lang/Log.h"

#include <cstdio>

namespace game {

namespace {

// Released in reverse order at exit: the root entity first, the hierarchy order last.
struct HostState {
    EntityHierarchy hierarchy;
    std::vector<CameraComponent*> cameras;
    std::map<std::string, lang::Ptr<SystemComponent>> systems;
    gr::Context* context = nullptr;
    lang::Ptr<Entity> root;
};

HostState& state() {
    static HostState host;
    return host;
}

// Made with the scene library's static objects.
[[maybe_unused]] const HostState& g_state = state();

} // namespace

void Host::setContext(gr::Context* context) {
    state().context = context;
}

gr::Context* Host::getContext() {
    return state().context;
}

std::vector<CameraComponent*>& Host::getCameras() {
    return state().cameras;
}

void Host::addSystem(const std::string& name, SystemComponent* system) {
    lang::Ptr<SystemComponent>& entry = state().systems[name];
    // The first system under a name stays; a second one is not stored.
    if (entry) {
        KESTRA_LOG("", lang::log::WARNING,
                   "System with a same name already exists, returning without modifying the existing system");
        return;
    }
    entry = system;
}

SystemComponent* Host::findSystem(const std::string& name) {
    auto& systems = state().systems;
    auto it = systems.find(name);
    // Null for an unknown name; otherwise the pointer is borrowed from the table's reference.
    return it == systems.end() ? nullptr : it->second.get();
}

std::map<std::string, lang::Ptr<SystemComponent>>& Host::getSystems() {
    return state().systems;
}

std::map<std::string, ComponentFactory>& Host::getComponentFactories() {
    // Built on first use, so registrations from other source files work whatever order their
    // statics are initialised in.
    static std::map<std::string, ComponentFactory> factories;
    return factories;
}

void Host::registerComponentClass(const char* typeName, ComponentFactory factory, const char*& registered) {
    getComponentFactories()[typeName] = std::move(factory);
    registered = typeName;
}

void Host::traceLoadedComponents(std::initializer_list<const char* const*> registeredNames) {
    for (const char* const* name : registeredNames)
        if (*name) std::printf("Loading Component: %s\n", *name);
}

void Host::setRootEntity(Entity* root) {
    HostState& host = state();
    // The old tree is deactivated while it is still the root, and the new one activated after it
    // has become the root, because isActiveTree compares with this field.
    if (host.root) Entity::deactivateTree(host.root.get());
    host.root = root;
    if (root) Entity::activateTree(root);
}

Entity* Host::getRootEntity() {
    return state().root.get();
}

EntityHierarchy& Host::getHierarchy() {
    return state().hierarchy;
}

} // namespace game
