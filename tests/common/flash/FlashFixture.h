#pragma once

#include "data/DataFixture.h"
#include "flash/FlashAnimation.h"
#include "game/legacy/Animation.h"
#include "game/legacy/CameraComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "game/legacy/SystemComponent.h"
#include "lang/event/EventProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace common_test {

// One action "walk" of length 1 that moves "hero" from (0, 0) to (40, 20).
inline const char* const WALK_SCENE = R"({"name": "scene",
  "comps": [{"type": "game::Animation", "data": {"version": "0.8", "actions": {"walk": {"clips": {"c": {"targets": {
      "hero": {"translation": {"type": "LinearFloat2", "keyframes": [[0, [0, 0]], [1, [40, 20]]]}}}}}}}}}],
  "children": [{"name": "hero"}]})";

// A player over a fresh data root; the scene library's tree, systems and cameras go at the end.
class FlashTest : public ::testing::Test {
protected:
    ~FlashTest() override {
        flash.closeAll();
        game::Host::getSystems().clear();
        game::Host::getCameras().clear();
        game::Host::setContext(nullptr);
    }

    // Stores the scene as an encoded data file and preloads it under name.
    void preload(const std::string& name, const std::string& scene) {
        data.write("anim/" + name + ".json", encode(scene));
        flash.preLoad(name, "anim/" + name + ".json");
    }

    game::animation::Animation& actionsOf(const std::string& tag) {
        game::Entity* scene = flash.findScene(tag);
        EXPECT_NE(scene, nullptr) << tag;
        for (const auto& c : scene->getComponents())
            if (auto* a = dynamic_cast<game::Animation*>(c.get())) return a->animation;
        throw std::runtime_error("no animation component under " + tag);
    }

    math::float2 heroOf(const std::string& tag) {
        const auto& m = flash.findScene(tag)->find("hero")->getTransform().matrix;
        return {m.m[0][3], m.m[1][3]};
    }

    DataRoots data;
    LogRecorder logs;
    FlashAnimation flash;
};

} // namespace common_test
