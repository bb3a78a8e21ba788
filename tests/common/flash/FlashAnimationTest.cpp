/*
 * Tests playing, stopping and placing flash animations by tag. A document is preloaded under a
 * name, load builds an entity tree from it for a tag, start begins an action, and update, seek and
 * the stop calls move its time, which the tests follow through the hero's x. In the walk action x
 * runs from 0 to 40 in one second, so x is 40 times the time. Tags share one root entity, which
 * lives as long as a tag is loaded. Calls on unknown tags log or do nothing, and only loading
 * broken data throws.
 */
#include "FlashFixture.h"

#include <cmath>
#include <numbers>

namespace common_test {
namespace {

using game::animation::FINISHED;

TEST_F(FlashTest, StartAnswersTheLengthLessTheFirstStep) {
    // Nothing has been loaded, so start gives 0 and logs a different message than for an unknown
    // tag.
    EXPECT_EQ(flash.start("hero", "walk", ""), 0.0f);
    EXPECT_TRUE(
        logs.has(lang::log::ERROR, "FlashAnimation::play( hero, walk ) - No flash animations loaded."));

    preload("anim", WALK_SCENE);
    flash.load("a", "anim", nullptr, nullptr);
    // The action lasts one second and start already advances it by 0.0001, so the time left is
    // 0.9999.
    EXPECT_FLOAT_EQ(flash.start("a", "walk", "once"), 1.0f - 0.0001f);
    EXPECT_FLOAT_EQ(heroOf("a").x, 40 * 0.0001f); // the first step is applied at once
    // The speed stays with the action: the next start's first step is twice as long.
    flash.setSpeed("a", 2);
    // The step is multiplied by the speed: 2 * 0.0001 = 0.0002. The returned time is the length
    // less that step, not divided by the speed.
    EXPECT_FLOAT_EQ(flash.start("a", "walk", "once"), 1.0f - 0.0002f);

    // An unknown action is made empty and played without a word.
    logs.lines.clear();
    EXPECT_EQ(flash.start("a", "jump", ""), 0.0f);
    // start leaves the action it made behind, so later lookups find it.
    EXPECT_TRUE(actionsOf("a").findAction("jump"));
    EXPECT_TRUE(logs.lines.empty());

    // Two errors are logged for one call: first by the scene lookup, then by play itself.
    EXPECT_EQ(flash.start("nobody", "walk", ""), 0.0f);
    EXPECT_TRUE(
        logs.has(lang::log::ERROR, "FlashAnimation::findScene( nobody ) - Tag 'nobody' doesn't exist."));
    EXPECT_TRUE(
        logs.has(lang::log::ERROR, "FlashAnimation::play( nobody, walk ) - Tag 'nobody' doesn't exist."));
}

TEST_F(FlashTest, PlaybackModes) {
    preload("anim", WALK_SCENE);
    struct Case {
        const char* mode;
        bool loops;
        bool logged;
    };
    // Both "repeat" and an empty mode loop. An unknown mode is logged and then plays like "once".
    const Case cases[] = {
        {"repeat", true, false}, {"", true, false}, {"once", false, false}, {"bounce", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Cleared for each mode, so an error from an earlier pass cannot satisfy the check at the
        // end.
        logs.lines.clear();
        // Loading a tag again replaces its entity, so each mode starts with a hero that has not
        // moved.
        flash.load("a", "anim", nullptr, nullptr);
        flash.start("a", "walk", c.mode);
        // 0.75 seconds give x 30; the first step made by start adds 0.004, which the tolerance
        // covers.
        flash.update(0.75f);
        EXPECT_NEAR(heroOf("a").x, 30.0f, 0.01f);
        flash.update(0.5f); // reaches the end
        flash.update(0.25f);
        game::animation::Control* walk = actionsOf("a").findActiveAction("walk");
        if (c.loops) {
            ASSERT_TRUE(walk);
            // The second update passes the end by 0.25, but that excess is dropped and the loop
            // begins again at 0. The third update then gives 0.25; carrying the excess over would
            // give 0.5.
            EXPECT_NEAR(walk->time, 0.25f, 1e-4f);
            EXPECT_NEAR(heroOf("a").x, 10.0f, 0.01f);
        } else {
            // A finished action leaves the active list, while the hero keeps its final position.
            EXPECT_FALSE(walk);
            EXPECT_FLOAT_EQ(heroOf("a").x, 40.0f);
        }
        EXPECT_EQ(logs.has(lang::log::ERROR,
                           std::string("FlashAnimation::play( a, walk ) - Invalid playback mode '") + c.mode +
                               "'."),
                  c.logged);
    }
}

TEST_F(FlashTest, TagsFromOnePreloadAreIndependent) {
    preload("anim", WALK_SCENE);
    flash.load("a", "anim", nullptr, nullptr);
    flash.load("b", "anim", nullptr, nullptr);
    game::Entity* root = game::Host::getRootEntity();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), "root");
    // Both trees come from the same document, yet each load creates its own entities.
    ASSERT_NE(flash.findEntity("a"), flash.findEntity("b"));
    ASSERT_TRUE(flash.findCamera("a") && flash.findCamera("b"));
    // Each camera's layer list holds only its own tag, which keeps the two animations apart when
    // drawn.
    EXPECT_EQ(flash.findCamera("a")->layers.get(), std::vector<lang::Identifier>{lang::Identifier("a")});
    EXPECT_EQ(flash.findCamera("b")->layers.get(), std::vector<lang::Identifier>{lang::Identifier("b")});

    flash.start("a", "walk", "once");
    flash.update(0.5f);
    EXPECT_NEAR(heroOf("a").x, 20.0f, 0.01f);
    EXPECT_EQ(heroOf("b").x, 0.0f);
    EXPECT_TRUE(flash.getPreloaded("anim").findString("name")); // the document is untouched

    flash.close("a");
    // The shared root stays while "b" is loaded and goes with the last tag closed.
    EXPECT_EQ(game::Host::getRootEntity(), root);
    EXPECT_FALSE(flash.findEntity("a"));
    flash.close("b");
    EXPECT_FALSE(game::Host::getRootEntity());
    // With the root gone, start reports that nothing is loaded and no longer that the tag is
    // unknown.
    EXPECT_EQ(flash.start("b", "walk", ""), 0.0f);
    EXPECT_TRUE(logs.has(lang::log::ERROR, "FlashAnimation::play( b, walk ) - No flash animations loaded."));
    flash.close("b");
    EXPECT_TRUE(logs.has(lang::log::ERROR, "FlashAnimation::close( b ) - Tag 'b' doesn't exist."));
}

TEST_F(FlashTest, DroppedEntitiesLeaveNoTagBehind) {
    preload("anim", WALK_SCENE);
    flash.load("a", "anim", nullptr, nullptr);
    game::Entity* first = flash.findEntity("a");
    flash.load("a", "anim", nullptr, nullptr);
    game::Entity* second = flash.findEntity("a");
    ASSERT_TRUE(second);
    // The first pointer is only compared and must not be followed, because the second load dropped
    // its entity.
    EXPECT_NE(first, second);
    // The new entity is the root's only child, so nothing of the old tree is left beside it.
    EXPECT_EQ(game::Host::getRootEntity()->getFirstChild(), second);
    EXPECT_FALSE(second->getNextSibling());

    flash.closeAll();
    EXPECT_FALSE(game::Host::getRootEntity());
    // Loading another tag brings back a root, and the old tag must still not be found under it.
    flash.load("b", "anim", nullptr, nullptr);
    EXPECT_FALSE(flash.findEntity("a"));
    EXPECT_EQ(flash.start("a", "walk", ""), 0.0f);
}

TEST_F(FlashTest, StoppingPausingAndSeeking) {
    preload("anim", WALK_SCENE);
    flash.load("a", "anim", nullptr, nullptr);
    flash.load("b", "anim", nullptr, nullptr);
    flash.start("a", "walk", "");
    flash.start("b", "walk", "");
    flash.update(0.5f);

    // Every tag's scene actions are rewound and hold still.
    flash.stopAll();
    for (const char* tag : {"a", "b"}) {
        game::animation::Control* walk = actionsOf(tag).findActiveAction("walk");
        ASSERT_TRUE(walk) << tag;
        EXPECT_EQ(walk->time, 0.0f);
        flash.update(0.25f);
        EXPECT_EQ(walk->time, 0.0f);
    }

    flash.start("a", "walk", "");
    flash.seek("a", 0.25f);
    // 0.25 seconds of the walk give x 40 * 0.25 = 10, applied by seek without an update.
    EXPECT_NEAR(heroOf("a").x, 10.0f, 0.01f);
    flash.pauseToLast("a");
    game::animation::Control* walk = actionsOf("a").findActiveAction("walk");
    // pauseToLast goes to 0.9, a little before the one-second end, where x is 40 * 0.9 = 36. The
    // state is STOPPED, so the update below does not move it.
    EXPECT_NEAR(walk->time, 0.9f, 1e-5f);
    EXPECT_EQ(walk->state, game::animation::STOPPED);
    EXPECT_NEAR(heroOf("a").x, 36.0f, 0.01f);
    flash.update(0.5f);
    EXPECT_NEAR(walk->time, 0.9f, 1e-5f);

    flash.stop("a", "walk");
    EXPECT_FALSE(actionsOf("a").findActiveAction("walk"));
    // Unknown tags and actions change nothing.
    flash.stop("a", "jump");
    flash.stop("zzz", "");
    flash.pauseToLast("zzz");
    flash.seek("zzz", 1);
    flash.setSpeed("zzz", 3);
}

TEST_F(FlashTest, SceneTransforms) {
    preload("anim", WALK_SCENE);
    flash.load("a", "anim", nullptr, nullptr);
    // Gives the upper left 2 x 2 part row by row, followed by the translation from the last
    // column.
    auto linear = [&] {
        const auto& m = flash.findScene("a")->getTransform().matrix;
        return std::array<float, 6>{m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1], m.m[0][3], m.m[1][3]};
    };
    auto expectNear = [](std::array<float, 6> got, std::array<float, 6> want) {
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    };
    const float half = std::numbers::pi_v<float> / 2;

    flash.setAnimationParameters("a", 5, 6, half, 2, 3);
    // The columns are the rotated axes times their scale. A quarter turn takes (2, 0) to (0, 2)
    // and (0, 3) to (-3, 0), which read by rows is 0, -3, 2, 0.
    expectNear(linear(), {0, -3, 2, 0, 5, 6});
    flash.setTranslation("a", 7, 8);
    expectNear(linear(), {0, -3, 2, 0, 7, 8});
    // Rotation after scale loses the scale; scale after rotation keeps the rotation.
    flash.setRotation("a", half);
    expectNear(linear(), {0, -1, 1, 0, 7, 8});
    // setScale gives each column a new length and keeps its direction: (0, 1) becomes (0, 4) and
    // (-1, 0) becomes (-0.5, 0).
    flash.setScale("a", 4, 0.5f);
    expectNear(linear(), {0, -0.5f, 4, 0, 7, 8});
    // A collapsed column stays collapsed.
    flash.setAnimationParameters("a", 0, 0, 0, 0, 1);
    flash.setScale("a", 3, 3);
    expectNear(linear(), {0, 0, 0, 3, 0, 0});

    // Unknown tags are only logged. The numbers appear in the messages with six decimals.
    flash.setRotation("zzz", 1);
    flash.setScale("zzz", 1, 2);
    flash.setTranslation("zzz", 1, 2);
    flash.setAnimationParameters("zzz", 1, 2, 3, 4, 5);
    EXPECT_TRUE(
        logs.has(lang::log::ERROR,
                 "FlashAnimation::setRotation( zzz, 1.000000 ) - Scene for tag 'zzz' doesn't exist."));
    EXPECT_TRUE(
        logs.has(lang::log::ERROR,
                 "FlashAnimation::setScale( zzz, 1.000000, 2.000000 ) - Scene for tag 'zzz' doesn't exist."));
    EXPECT_TRUE(logs.has(lang::log::ERROR,
                         "FlashAnimation::setTranslation( zzz, 1.000000, 2.000000 ) - Scene for "
                         "tag 'zzz' doesn't exist."));
    EXPECT_TRUE(logs.has(lang::log::ERROR,
                         "FlashAnimation::setAnimationParameters(...) - Scene for tag 'zzz' doesn't exist."));
}

TEST_F(FlashTest, UnknownTagsOnTheCamera) {
    preload("anim", WALK_SCENE);
    flash.load("a", "anim", nullptr, nullptr);
    // One call logs two errors, for the missing tag and then for the missing camera.
    flash.draw("zzz");
    EXPECT_TRUE(logs.has(lang::log::ERROR, "FlashAnimation::draw( zzz ) - Tag 'zzz' doesn't exist."));
    EXPECT_TRUE(logs.has(lang::log::ERROR,
                         "FlashAnimation::draw( zzz ) - FlashAnimation 'zzz' doesn't have camera."));
    flash.setShader("zzz", "composite-additiveBlending");
    EXPECT_EQ(flash.findCamera("a")->shader.get(), "");
}

TEST_F(FlashTest, SceneNamedOtherwiseLeavesTheTagWithoutScene) {
    preload("other", R"({"name": "stage", "comps": [{"type": "game::Animation", "data": {"actions": {}}}]})");
    flash.load("a", "other", nullptr, nullptr);
    // The entity exists but findScene does not accept a tree named "stage", so the tag can be
    // found and yet not played; the message still speaks of the tag.
    ASSERT_TRUE(flash.findEntity("a"));
    EXPECT_FALSE(flash.findScene("a"));
    EXPECT_EQ(flash.start("a", "walk", ""), 0.0f);
    EXPECT_TRUE(logs.has(lang::log::ERROR, "FlashAnimation::play( a, walk ) - Tag 'a' doesn't exist."));
    // A name never preloaded reads a null document.
    flash.load("b", "never", nullptr, nullptr);
    EXPECT_TRUE(flash.findEntity("b"));
    EXPECT_EQ(flash.getPreloaded("never").getType(), util::JSON::Null);
}

TEST_F(FlashTest, BrokenAnimationFilesAreRefused) {
    const std::string valid = WALK_SCENE;
    const Bytes stored = encode(valid);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The cases fail at different stages: some at decryption, some at opening the archive and some
    // at parsing. The 20-byte cut leaves one whole cipher block and part of another.
    const Case cases[] = {
        {"empty", {}},
        {"truncated cipher", Bytes(stored.begin(), stored.begin() + 20)},
        {"one byte short", Bytes(stored.begin(), stored.end() - 1)},
        {"flipped byte",
         [&] {
             Bytes b = stored;
             b[b.size() / 2] ^= 0x5A;
             return b;
         }()},
        {"plain text", bytesOf(valid)},
        {"not an archive", encrypt(bytesOf(valid))},
        {"truncated JSON", encode(valid.substr(0, valid.size() / 2))},
        {"not JSON", encode("walk: 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.write("anim/bad.json", c.bytes);
        EXPECT_ANY_THROW(flash.preLoad("bad", "anim/bad.json"));
    }
    EXPECT_ANY_THROW(flash.preLoad("bad", "anim/missing.json"));
}

TEST_F(FlashTest, MistypedAnimationDataIsRefusedOrLoadsWithoutHarm) {
    // These are valid JSON with members of the wrong type, so preloading accepts them and the
    // trouble can first show in load.
    const char* const scenes[] = {
        R"([1, 2, 3])",
        R"("scene")",
        R"({"name": 7, "children": 3})",
        R"({"name": "scene", "comps": 5})",
        R"({"name": "scene", "comps": [{"type": "game::Animation", "data": 5}]})",
        R"({"name": "scene", "comps": [{"type": "game::Animation", "data": {"actions": 5}}]})",
        R"({"name": "scene", "comps": [{"type": "game::Animation", "data": {"actions": {"walk": {"clips": {"c":
            {"targets": {"hero": {"translation": {"type": "LinearFloat2", "keyframes": [["x", 1], [1]]}}}}}}}}}],
            "children": [{"name": "hero", "tm": "up"}]})",
        R"({"name": "scene", "comps": [{"type": "game::Animation", "data": {"actions": {"walk": {"clips": {"c":
            {"targets": {"hero": {"sprite": {"type": "DiscreteSprite", "keyframes": [[0, 5], [1, null]]}}}}}}}}}],
            "children": [{"name": "hero", "comps": [{"type": "game::SpriteComponent", "data": 1}]}]})",
    };
    for (const char* scene : scenes) {
        SCOPED_TRACE(scene);
        preload("odd", scene);
        // Both refusal by a lang::Exception and a successful load are accepted; another exception
        // type fails the test.
        try {
            flash.load("a", "odd", nullptr, nullptr);
        } catch (const lang::Exception&) {
            // Refused as a whole: no tag, and the tree it would have started is gone.
            EXPECT_FALSE(flash.findEntity("a"));
            EXPECT_FALSE(game::Host::getRootEntity());
            continue;
        }
        // Broken keyframes must not turn the remaining time into infinity or NaN.
        const float left = flash.start("a", "walk", "");
        EXPECT_TRUE(std::isfinite(left));
        flash.update(0.5f);
        flash.seek("a", 0.5f);
        flash.pauseToLast("a");
        // Needed before the next scene: a tag left loaded would keep the root alive, and the
        // checks after a refused load expect none.
        flash.close("a");
    }
}

} // namespace
} // namespace common_test
