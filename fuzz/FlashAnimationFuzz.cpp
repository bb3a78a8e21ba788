/*
 * Takes a scene document through the whole life of a FlashAnimation. The entry point zips the
 * input into anim.json, preloads it, loads it under two tags, plays and seeks them, and closes
 * everything. The bundle root and the application are set up once, before the first load. The
 * entity tree and the systems belong to game::Host and outlast the FlashAnimation, so each input
 * ends by clearing them for the next.
 */
#include "FuzzSupport.h"
#include "GameDataSupport.h"
#include "data/DataFiles.h"
#include "flash/FlashAnimation.h"
#include "game/legacy/Host.h"
#include "game/legacy/SystemComponent.h"
#include "io/Roots.h"
#include "lang/Exception.h"

// Animation files: the input is the scene JSON, archived as the game stores it (the key is empty, so
// nothing is decrypted). Each document is preloaded, loaded under two tags, played, advanced and
// closed; every input plays or is refused with an engine exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made on the first input and kept until the process ends. The bundle root is the folder that
    // anim.json is written to below.
    static fuzz::HeadlessApp* app = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        setDataDecryptionKey({});
        return new fuzz::HeadlessApp;
    }();
    (void)app;
    const std::vector<uint8_t> zip =
        kestra_test::makeZip({{"content", std::string(reinterpret_cast<const char*>(data), size)}});
    fuzz::writeFile(fuzz::scratchFolder() + "anim.json",
                    std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()));
    FlashAnimation flash;
    try {
        flash.preLoad("anim", "anim.json");
        // The third load repeats a tag already in use.
        for (const char* tag : {"a", "b", "a"})
            flash.load(tag, "anim", nullptr, nullptr);
        for (const char* mode : {"", "once", "other"}) {
            const float left = flash.start("a", "walk", mode);
            // NaN is the one value unequal to itself, so this fails for NaN alone; infinity
            // passes.
            fuzz::check(left == left, "the time left is a number");
            flash.update(0.25f);
            // Tag b is loaded but never started, so this seeks in an animation that is not
            // playing.
            flash.seek("b", 0.5f);
        }
        flash.pauseToLast("a");
        flash.setScale("b", 2, 0);
        flash.update(1);
        flash.close("a");
    } catch (const lang::Exception&) {
    }
    // Outside the try, so that it also cleans up when a step above threw, and closes b, which is
    // still open after a normal run.
    flash.closeAll();
    fuzz::check(game::Host::getRootEntity() == nullptr, "closing everything drops the tree");
    game::Host::getSystems().clear();
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The target "hero" names the child node, and "walk" is the action that the entry point
    // starts.
    seeds.add("walk", R"({"name": "scene",
  "comps": [{"type": "game::Animation", "data": {"version": "0.8", "actions": {"walk": {"clips": {"c": {"targets": {
      "hero": {"translation": {"type": "LinearFloat2", "keyframes": [[0, [0, 0]], [1, [40, 20]]]},
               "sprite": {"type": "DiscreteSprite", "keyframes": [[0, "red"], [0.5, "green"]]}}}}}}}}}],
  "children": [{"name": "hero", "tm": [16, 16], "comps": [{"type": "game::SpriteComponent"}]}]})");
    // Valid JSON whose root is not an object.
    seeds.add("null", std::string_view("null"));
    for (const char* word : {"\"name\"", "\"scene\"", "\"comps\"", "\"children\"", "\"tm\"", "\"type\"",
                             "\"data\"", "\"actions\"", "\"clips\"", "\"targets\"", "\"keyframes\"",
                             "\"game::Animation\"", "\"game::SpriteComponent\"", "\"LinearFloat2\"",
                             "\"DiscreteSprite\"", "\"translation\"", "\"walk\""})
        seeds.word(word);
}
