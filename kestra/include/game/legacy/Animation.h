#pragma once

#include "game/legacy/Component.h"
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/EntityTarget.h"
#include "lang/Ptr.h"
#include "util/JSON.h"

#include <string>
#include <vector>

namespace game {

class Entity;

// Animates the subtree under its entity: binds a target to every named entity that joins it and
// turns each frame into an advance of the actions followed by one apply.
class Animation : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::Animation";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;
    // Whether the factory is registered. The animation system asks, so that every program linking the
    // system also links this class and its registration: scenes name both, and nothing else may
    // refer to this file.
    static bool isRegistered();

    Animation();
    ~Animation() override;

    // The factory registered under the type name.
    static lang::Ptr<Component> create() { return lang::Ptr<Component>(new Animation); }

    util::JSON serialize() override;
    void deserialize(const util::JSON& json) override;
    void onActivate() override;
    void onDeactivate() override;
    const char* getTypeName() const override { return TYPE_NAME; }

    void update(float dt);
    void addApplyHandler(const std::string& targetName, const std::string& usage,
                         const animation::ApplyDelegate& delegate);
    void onEntityAdded(Entity* entity);
    void onEntityRemoved(Entity* entity);

    const std::vector<animation::ApplyHandler>& getDefaultApplyHandlers() const {
        return defaultApplyHandlers;
    }
    const std::vector<util::JSON>& getPendingData() const { return pendingData; }

    animation::Animation animation;
    int32_t applySuspended = 0;

private:
    // Installs the nearest resource scope as the reader's sprite provider; false when there is none.
    bool installNearestScope();

    std::vector<animation::ApplyHandler> defaultApplyHandlers;
    std::vector<util::JSON> pendingData;
};

} // namespace game
