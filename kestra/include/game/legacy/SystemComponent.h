#pragma once

#include "game/legacy/Component.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"

#include <vector>

namespace gr {
class Context;
}

namespace game {

// A component others attach to; it holds a reference to each attached component.
class SystemComponent : public Component {
public:
    // The frame events systems file their per-frame work under.
    static const lang::event::Event<void(float)> updateEvent;
    static const lang::event::Event<void(gr::Context*)> renderEvent;

    SystemComponent() = default;
    ~SystemComponent() override;

    virtual void addComponent(Component* component);
    virtual void removeComponent(Component* component);

    const std::vector<lang::Ptr<Component>>& getComponents() const { return components; }

protected:
    std::vector<lang::Ptr<Component>> components;
};

} // namespace game
