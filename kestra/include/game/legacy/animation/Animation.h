#pragma once

#include "game/legacy/animation/Control.h"
#include "game/legacy/animation/Target.h"
#include "lang/Ptr.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game::animation {

// The actions of one animated subtree, the active ones among them and the targets they drive.
class Animation {
public:
    Animation() = default;
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // The action of that name, made when missing; its clips are replaced by clip (none when null).
    Control* addAction(const std::string& name, Clip* clip);
    Control* findAction(const std::string& name) const;
    Control* findActiveAction(const std::string& name) const;

    Control* start(const std::string& name, int32_t mode);
    void stop(const std::string& name);
    void stopAction(Control* action);
    void reset();
    void update(float dt);
    void updateTargets(int reason);

    void addTarget(Target* target);
    void removeTarget(Target* target);
    Target* findTarget(const std::string& name) const;
    void releaseTargets();
    void restartTargets();

    bool load(const util::JSON& json);
    void save(util::JSON& json) const;

    std::vector<lang::Ptr<Control>> actions;
    std::vector<lang::Ptr<Target>> targets;
    int32_t playMode = 2;
    std::vector<lang::Ptr<Control>> activeActions;

private:
    void finishRun(Control* action);
    void markApplied();
};

} // namespace game::animation
