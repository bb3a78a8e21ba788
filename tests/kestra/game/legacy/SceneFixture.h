#pragma once

#include "game/legacy/Component.h"
#include "game/legacy/Entity.h"
#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/SystemComponent.h"
#include "kestra/game/GameTestSupport.h"
#include "lang/event/EventProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game::test {

// What the probes below did, in order.
inline std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

// A system that records what attaches to and leaves it.
class ProbeSystem : public SystemComponent {
public:
    explicit ProbeSystem(std::string label) : label(std::move(label)) {}
    void addComponent(Component* component) override {
        journal().push_back(label + " + " + std::to_string(component->getId()));
        SystemComponent::addComponent(component);
    }
    void removeComponent(Component* component) override {
        journal().push_back(label + " - " + std::to_string(component->getId()));
        SystemComponent::removeComponent(component);
    }
    std::string label;
};

// A component that records its life cycle under a label and attaches to the systems it is given.
class Probe : public Component {
public:
    static constexpr const char TYPE_NAME[] = "test::Probe";

    explicit Probe(std::string label = "probe", std::initializer_list<const char*> needs = {})
        : label(std::move(label)) {
        for (const char* system : needs)
            requireSystem(system);
    }
    void onActivate() override { journal().push_back("activate " + label); }
    void onDeactivate() override { journal().push_back("leave " + label); }
    void deserialize(const util::JSON& data) override {
        if (auto text = data.findString("label")) label = *text;
        journal().push_back("read " + label);
    }
    const char* getTypeName() const override { return TYPE_NAME; }

    std::string label;
};

// What a component is called in the journal: a probe's label, otherwise its type name.
inline std::string labelOf(Component* component) {
    if (auto* probe = dynamic_cast<Probe*>(component)) return probe->label;
    return component->getTypeName();
}

// Handlers in the four lists of the empty tag and any type of an entity's event component, each
// writing "entity +", "entity -", "component +" or "component -" and the name or label to the journal.
class EventWatch {
public:
    explicit EventWatch(Entity* entity, const std::string& tag = "", const char* type = nullptr,
                        std::string prefix = "")
        : prefix(std::move(prefix)), events(entity->getEventComponent()), tag(tag), type(type) {
        events->getEntityAddedHandlers(tag).emplace_back(this, &EventWatch::entityAdded);
        events->getEntityRemovedHandlers(tag).emplace_back(this, &EventWatch::entityRemoved);
        events->getComponentAddedHandlers(type, tag).emplace_back(this, &EventWatch::componentAdded);
        events->getComponentRemovedHandlers(type, tag).emplace_back(this, &EventWatch::componentRemoved);
    }
    // Takes its own handlers out, as every user of the lists does.
    ~EventWatch() {
        auto drop = [this](auto& list) {
            std::erase_if(list, [this](const auto& h) { return h.isBoundTo(this); });
        };
        drop(events->getEntityAddedHandlers(tag));
        drop(events->getEntityRemovedHandlers(tag));
        drop(events->getComponentAddedHandlers(type, tag));
        drop(events->getComponentRemovedHandlers(type, tag));
    }
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    void entityAdded(Entity* e) { journal().push_back(prefix + "entity + " + e->getName()); }
    void entityRemoved(Entity* e) { journal().push_back(prefix + "entity - " + e->getName()); }
    void componentAdded(Component* c) { journal().push_back(prefix + "component + " + labelOf(c)); }
    void componentRemoved(Component* c) { journal().push_back(prefix + "component - " + labelOf(c)); }

    std::string prefix;

private:
    lang::Ptr<EntityEventComponent> events;
    std::string tag;
    const char* type;
};

inline void pump() {
    lang::event::EventProcessor::getDefault()->update(0);
}

inline lang::Ptr<Entity> entity(const std::string& name) {
    return lang::Ptr<Entity>(new Entity(name));
}

// The names of the hierarchy order with each entity's index, as "name@index".
inline std::vector<std::string> hierarchyNames() {
    std::vector<std::string> names;
    for (Entity* e : Host::getHierarchy().getEntities())
        names.push_back(e->getName() + "@" + std::to_string(e->getHierarchyIndex()));
    return names;
}

// A test with a fresh root entity "root" as the Host's root; the root is cleared at its end.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal().clear();
        root = entity("root");
        Host::setRootEntity(root.get());
    }
    void TearDown() override {
        pump();
        Host::setRootEntity(nullptr);
        journal().clear();
    }

    // Links child under parent and carries the change out.
    static void link(Entity* parent, Entity* child) {
        parent->addChild(child);
        pump();
    }

    lang::Ptr<Entity> root;
};

} // namespace game::test
