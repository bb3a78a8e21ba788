/*
 * Builds an entity subtree from JSON. One method reads an entity's own name, transform and
 * components and returns its child descriptions; the other drives it over the whole tree with an
 * explicit stack. Child links go through setParent and are therefore queued, while components are
 * put on their entity directly. The description must stay alive throughout, because the stack
 * points into it.
 */
#include "game/legacy/Component.h"
#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "lang/Exception.h"

namespace game {

namespace {

lang::Ptr<Component> createComponent(const util::JSON& description) {
    const util::JSON& type = description.at("type");
    type.expectType(util::JSON::String);
    const auto& factories = Host::getComponentFactories();
    auto factory = factories.find(type.getString());
    lang::Ptr<Component> component = factory == factories.end() ? nullptr : factory->second();
    // An unregistered type and a factory that returns null both end here.
    if (!component)
        throw lang::Exception(lang::Format("Failed to find component: \"{0}\"", type.getString()));
    return component;
}

} // namespace

const util::JSON* Entity::loadOwnFromJSON(const util::JSON& description) {
    if (auto text = description.findString("name")) name = *text;
    if (auto tm = description.findArray("tm"); tm && tm->getArray().size() == 2) {
        const util::JSON& x = tm->at(size_t(0));
        const util::JSON& y = tm->at(size_t(1));
        x.expectType(util::JSON::Number);
        y.expectType(util::JSON::Number);
        // A "tm" of [3, 4] gives flat(1, 0, 0, 1, 3, 4) and replaces the whole transform; an array
        // of another length is ignored.
        transform = math::Transform::flat(1, 0, 0, 1, float(x.getDouble()), float(y.getDouble()));
        markSubtreeDirty();
    }
    const bool active = isActiveTree();
    if (auto comps = description.findArray("comps")) {
        for (const util::JSON& k : comps->getArray()) {
            lang::Ptr<Component> component = createComponent(k);
            component->setEntity(this);
            components.push_back(component);
            // The data is loaded before activation, so onActivate can rely on it.
            if (auto data = k.find("data")) component->loadFromJSON(*data);
            if (active) component->activate();
        }
    }
    auto children = description.findArray("children");
    return children ? &*children : nullptr;
}

void Entity::loadFromJSON(const util::JSON& description) {
    // Depth-first with a stack of our own: scene data from outside may nest arbitrarily deep.
    struct Level {
        const util::JSON* children;
        Entity* entity; // held by the posted link events
        size_t next;
    };
    std::vector<Level> stack;
    if (const util::JSON* children = loadOwnFromJSON(description)) stack.push_back({children, this, 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.children->getArray().size()) {
            stack.pop_back();
            continue;
        }
        // next is advanced before the push below, which may move the stack's storage and leave
        // level dangling.
        const util::JSON& d = level.children->getArray()[level.next++];
        Ref child(new Entity(std::string()));
        child->setParent(level.entity);
        if (const util::JSON* grandChildren = child->loadOwnFromJSON(d))
            stack.push_back({grandChildren, child.get(), 0});
    }
}

} // namespace game
