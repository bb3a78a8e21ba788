#include "FuzzSupport.h"
#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"

// Scene text read into an entity waiting to join the active tree, as a game reads a scene: each input
// reads or throws an engine exception, the tree it built joins and leaves the active tree, and the
// hierarchy order is the root alone again afterwards.
namespace {

void pump() {
    lang::event::EventProcessor::getDefault()->update(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lang::Ptr<game::Entity> root = [] {
        lang::Ptr<game::Entity> r(new game::Entity("root"));
        game::Host::setRootEntity(r.get());
        return r;
    }();
    const char* text = reinterpret_cast<const char*>(data);
    lang::Ptr<game::Entity> scene(new game::Entity("scene"));
    root->addChild(scene.get());
    try {
        scene->loadFromJSON(util::JSON::parse(text, text + size));
    } catch (const lang::Exception&) {
    }
    pump();
    fuzz::check(scene->getParent() == root.get(), "the scene joined the tree");
    scene->removeFromParent();
    pump();
    fuzz::check(game::Host::getHierarchy().getEntities().size() == 1, "the scene left the hierarchy order");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word :
         {"\"name\"", "\"tm\"", "\"comps\"", "\"children\"", "\"type\"", "\"data\"", "\"tag\"",
          "\"DynamicProperties\"", "\"game::TagComponent\"", "\"game::EntityEventComponent\""})
        seeds.word(word);
    seeds.add("scene", R"({"name": "s", "tm": [120, 48], "comps": [{"type": "game::TagComponent",
        "data": {"tag": "t", "DynamicProperties": {"d": {"type": "float", "data": 1}}}},
        {"type": "game::EntityEventComponent"}], "children": [{"name": "c", "children": [{"tm": [1, 2]}]}, {}]})");
    seeds.add("bad", R"({"comps": [{"type": "game::Missing"}], "children": [{"tm": [1, "x"]}]})");
}
