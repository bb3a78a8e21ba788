/*
 * Checks that a resource scope builds systems, sprite sheets, composites, fonts and audio clips
 * from a JSON description, finds them by name and lets go of them when it is destroyed. The
 * fixture writes small files into a bundle, and each test loads descriptions that refer to them by
 * path. Further tests cover the sprite lookup that animation data makes through a global registry,
 * clashes of names, malformed descriptions, colour arrays and the creation of systems on demand.
 * Expected warnings are compared as complete lists, so an extra message fails a test too.
 */
#include "game/legacy/ResourceScope.h"
#include "audio/AudioClip.h"
#include "game/SpriteSheet.h"
#include "game/legacy/AnimationSystemComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/animation/Resource.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "game/legacy/SystemComponent.h"
#include "io/IOException.h"
#include "kestra/audio/AudioTestData.h"
#include "kestra/game/TestFonts.h"
#include "kestra/game/legacy/SceneFixture.h"

namespace game {
namespace {

using test::thrown;
using util::JSON;

// Builds the text of a sheet file. The frames arrive as ready JSON objects joined by commas and
// the texts go in unescaped, so names must not hold quotes or backslashes. The image path is
// relative to the sheet file: "a.png" for one in art, "../art/a.png" for one in other.
std::string sheetJSON(const std::string& image, const std::string& frames) {
    return R"({"meta": {"app": "Sheetwright", "image": ")" + image + R"("}, "frames": [)" + frames + "]}";
}

// One frame entry of a sheet. Tests tell frames of the same name apart by their size, so sizes
// should differ between sheets.
std::string frame(const std::string& name, int w, int h) {
    return R"({"filename": ")" + name + R"(", "frame": {"x": 0, "y": 0, "w": )" + std::to_string(w) +
           R"(, "h": )" + std::to_string(h) + "}}";
}

// Copies by range, so that zero bytes in the audio data do not end the string early.
std::string bytesOf(const audiotest::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A bundle with two sheets, a composite set, a bitmap font and a WAV and an Ogg clip.
class ResourceScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::testFonts);
        // Host keeps a pointer to the fixture's context, so this must be in place before anything
        // is loaded and taken back in TearDown, before the member is destroyed.
        Host::setContext(&context);
        bundle.write("art/a.png", "png");
        bundle.write("art/hero.json", sheetJSON("a.png", frame("run", 4, 4) + "," + frame("both", 1, 1)));
        bundle.write("other/zeta.json", sheetJSON("../art/a.png", frame("both", 2, 2)));
        // The composite names its sheet by the key "hero" and not by a path, so a description that
        // uses it has to load art/hero.json as well.
        bundle.write("art/plants.json",
                     R"({"meta": {"app": "Sheetwright", "sheet": "hero"}, "compo": [{"name": "tree",
                         "items": [{"name": "run", "x": 0, "y": 0}]}]})");
        bundle.write("fonts/glyphs.png", "png");
        bundle.write("fonts/title.font.json",
                     R"({"meta": {"type": "font"}, "image": "glyphs.png", "leading": 0, "tracking": 0,
                         "chars": []})");
        // 300 mono samples of 16 bits make the 600 bytes of data that a test expects below.
        bundle.write("sfx/beep.wav",
                     bytesOf(audiotest::wav(audiotest::pcm16(std::vector<int16_t>(300, 7)), 1, 8000, 16)));
        bundle.write("sfx/tune.ogg", bytesOf(audiotest::vorbisFile(audiotest::sine(1, 8000, 9000), 1, 8000)));
    }
    void TearDown() override {
        Host::getSystems().clear();
        Host::setContext(nullptr);
    }

    // A scope loaded from the JSON text.
    lang::Ptr<ResourceScope> load(const std::string& text) {
        lang::Ptr<ResourceScope> scope(new ResourceScope);
        scope->deserialize(parsed(text));
        return scope;
    }
    static JSON parsed(const std::string& text) {
        io::ByteArrayInputStream in(std::vector<uint8_t>(text.begin(), text.end()));
        return JSON::parse(in);
    }

    test::Bundle bundle;
    gr::test::RecordingContext context;
    // Captures from the fixture's construction on, so messages logged during loading are included.
    test::LogCapture log;
};

TEST_F(ResourceScopeTest, LoadsEverySectionAndReleasesItWithTheScope) {
    const std::string description = R"({
        "systems": [{"type": "game::GraphicsSystemComponent"},
                    {"type": "game::GraphicsSystemComponent", "name": "overlay"}],
        "sheets": ["other/zeta.json", "art/hero.json"],
        "compos": ["art/plants.json"],
        "fonts": [{"type": "bitmap", "id": "title", "filename": "fonts/title.font.json"},
                  {"type": "system", "id": "body", "size": 24.7, "color": [255, 0, 0], "name": ["Nope", "DejaVuSans"]},
                  {"type": "vector", "id": "skipped"}],
        "audioclips": [{"id": "beep", "stream": false, "filename": "sfx/beep.wav"},
                       {"id": "tune", "stream": true, "filename": "sfx/tune.ogg"},
                       {"id": "tune2", "stream": false, "filename": "sfx/tune.ogg"}]})";
    lang::Ptr<ResourceScope> scope = load(description);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
    // A system without a name is registered under its type, and one with a name under that name,
    // which lets two of the same type exist side by side.
    EXPECT_NE(dynamic_cast<GraphicsSystemComponent*>(Host::findSystem("game::GraphicsSystemComponent")),
              nullptr);
    EXPECT_NE(Host::findSystem("overlay"), nullptr);

    ASSERT_EQ(scope->getSheets().size(), 2u);
    // Sheets are keyed by file name without folder and extension and are held in key order, so
    // "hero" comes before "zeta" although zeta is listed first.
    EXPECT_EQ(scope->getSheets().begin()->first, "hero");
    // Both sheets hold "both": the key that sorts first wins.
    ASSERT_NE(scope->findSprite("both"), nullptr);
    // Width 1 is the frame from hero; the one in zeta is 2 wide.
    EXPECT_EQ(scope->findSprite("both")->getWidth(), 1);
    EXPECT_EQ(scope->findSprite("missing"), nullptr);
    // Composites, unlike sheets, are keyed by their full path.
    ASSERT_EQ(scope->getComposites().count("art/plants.json"), 1u);
    EXPECT_TRUE(scope->getComposites().at("art/plants.json")->hasKey("tree"));
    // Three fonts are described but two are made: the entry of type "vector" is passed over
    // without an error or a warning.
    EXPECT_EQ(scope->getFonts().size(), 2u);

    ASSERT_NE(scope->findAudioClip("beep"), nullptr);
    EXPECT_EQ(scope->findAudioClip("beep")->getDataSize(), 600);
    EXPECT_EQ(scope->findAudioClip("beep")->getSampleRate(), 8000);
    ASSERT_NE(scope->findAudioClip("tune2"), nullptr);
    // A clip that is not streamed is decoded in full: 9000 mono samples of 2 bytes give 18000
    // bytes. The streamed clip from the same file is checked for existence only.
    EXPECT_EQ(scope->findAudioClip("tune2")->getDataSize(), 18000);
    EXPECT_NE(scope->findAudioClip("tune"), nullptr);
    EXPECT_EQ(scope->findAudioClip("none"), nullptr);
    // The description comes back whole, including the skipped font. Parsing and printing the
    // original first removes differences in white space.
    EXPECT_EQ(scope->serialize().toString(), parsed(description).toString());

    // These references keep the objects alive past the scope, so that their counts can still be
    // read; each must drop by exactly the one reference the scope held.
    lang::Ptr<SpriteSheet> hero = scope->getSheets().at("hero");
    lang::Ptr<audio::AudioClip> beep(scope->findAudioClip("beep"));
    const int sheetRefs = hero->refCounts()->strong, clipRefs = beep->refCounts()->strong;
    scope = nullptr;
    EXPECT_EQ(hero->refCounts()->strong, sheetRefs - 1);
    EXPECT_EQ(beep->refCounts()->strong, clipRefs - 1);
}

// Sprite names of animation data resolve in the scene's scope while the scene lives, and the scope
// and its sheets go with the scene: the next graphics context must not be the one to free them.
TEST_F(ResourceScopeTest, TheAnimationRegistryReleasesTheScopeWithItsScene) {
    Host::addSystem(AnimationSystemComponent::TYPE_NAME, new AnimationSystemComponent);
    lang::Ptr<Entity> scene = test::entity("scene");
    scene->loadFromJSON(parsed(R"({"name": "scene", "comps": [
        {"type": "game::ResourceScope", "data": {"sheets": ["art/hero.json"]}},
        {"type": "game::Animation", "data": {"version": "0.8", "actions": {}}}]})"));
    animation::Resource& registry = animation::Resource::get();
    ASSERT_NE(registry.findSprite("run"), nullptr);
    // The scope is the first entry of "comps", hence index 0. The pointer is a plain one and must
    // not be used after the scene is released.
    auto* scope = dynamic_cast<ResourceScope*>(scene->getComponents().at(0).get());
    ASSERT_NE(scope, nullptr);
    lang::Ptr<SpriteSheet> hero = scope->getSheets().at("hero");

    scene = nullptr;
    // One reference is left, the local one, so neither the registry nor the scene still holds the
    // sheet.
    EXPECT_EQ(hero->refCounts()->strong, 1);
    // The registry keeps a provider after the scope has gone, but that provider now finds nothing.
    // Code must therefore test the sprite returned and not rely on hasSpriteProvider().
    EXPECT_TRUE(registry.hasSpriteProvider());
    EXPECT_EQ(registry.findSprite("run"), nullptr);

    // A scope that nobody shares is forgotten as it goes too.
    {
        // This scope lives on the stack, so no reference count tells the registry of its end;
        // leaving the block has to be enough to stop lookups from reaching it.
        ResourceScope unshared;
        unshared.deserialize(parsed(R"({"sheets": ["art/hero.json"]})"));
        registry.setSpriteProvider(&unshared);
        EXPECT_NE(registry.findSprite("run"), nullptr);
    }
    EXPECT_EQ(registry.findSprite("run"), nullptr);
}

TEST_F(ResourceScopeTest, DuplicatesKeepTheFirstAndWarn) {
    // The folder differs but the key "hero" is the same, so this sheet clashes with art/hero.json.
    bundle.write("dat/hero.json", sheetJSON("../art/a.png", frame("other", 2, 2)));
    // The second font and the second clip name files that do not exist. Loading still succeeds
    // because a taken ID is noticed before the file is opened.
    lang::Ptr<ResourceScope> scope = load(R"({
        "sheets": ["art/hero.json", "dat/hero.json"],
        "compos": ["art/plants.json", "art/plants.json"],
        "fonts": [{"type": "bitmap", "id": "f", "filename": "fonts/title.font.json"},
                  {"type": "bitmap", "id": "f", "filename": "fonts/missing.font.json"}],
        "audioclips": [{"id": "a", "stream": false, "filename": "sfx/beep.wav"},
                       {"id": "a", "stream": false, "filename": "sfx/missing.wav"}]})");
    // One warning per clash, in the order in which the sections are read: sheets, composites,
    // fonts, clips.
    EXPECT_EQ(log.messages,
              (std::vector<std::string>{"Sheet with a same name (hero) already exists, preventing overwrite",
                                        "Sheet with a same name already exists, preventing overwrite",
                                        "Font with same ID already exists, preventing overwrite",
                                        "Audio clip with same ID already exists, preventing overwrite"}));
    EXPECT_NE(scope->findSprite("run"), nullptr);
    // The frame "other" exists only in the rejected sheet, so finding nothing shows that the two
    // sheets were not merged.
    EXPECT_EQ(scope->findSprite("other"), nullptr);

    // A second description adds to the tables and keeps what is there.
    log.messages.clear();
    // Here "sheets" is a string and not an array, so it is passed over; reading it as a path would
    // have logged a clash with "hero". The clip "b" joins "a", which gives two.
    scope->deserialize(parsed(R"({"sheets": "art/hero.json", "audioclips": [{"id": "b", "stream": true,
                                  "filename": "sfx/beep.wav"}]})"));
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(scope->getAudioClips().size(), 2u);
}

TEST_F(ResourceScopeTest, BadDescriptionsFailClearlyAndKeepWhatLoaded) {
    bundle.write("art/corrupt.json",
                 R"({"meta": {"app": "Sheetwright", "image": "a.png"}, "frames": [{"fil)");
    bundle.write("art/noapp.json", R"({"frames": []})");
    bundle.write("sfx/bad.wav", "RIFF\x04\0\0\0WAVE");
    struct Case {
        const char* description;
        // The exact message expected. Null accepts any exception, for failures whose wording is
        // not fixed here, and "no exception" means that loading must succeed.
        const char* error;
    } cases[] = {
        {R"({"systems": [{"type": "game::Nothing"}], "sheets": ["art/hero.json"]})",
         "Failed to find system: \"game::Nothing\""},
        {R"({"systems": [{"type": "game::SpriteComponent"}]})",
         "Failed to find system: \"game::SpriteComponent\""},
        {R"({"systems": [{"name": "x"}]})", "Key \"type\" not found"},
        {R"({"systems": [{"type": 4}]})", "Expected type: String, got: Number"},
        {R"({"sheets": ["art/missing.json"]})", nullptr},
        {R"({"sheets": ["art/corrupt.json"]})", nullptr},
        {R"({"sheets": ["art/noapp.json"]})", "Key \"meta\" not found"},
        {R"({"sheets": [7]})", "Expected type: String, got: Number"},
        {R"({"compos": ["art/hero.json"]})", nullptr},
        {R"({"fonts": [{"type": "bitmap"}]})", "Key \"id\" not found"},
        {R"({"fonts": [{"type": "bitmap", "id": "f"}]})", "Key \"filename\" not found"},
        {R"({"fonts": [{"type": "system", "id": "f", "size": 12}]})", "Font  is not available."},
        {R"({"fonts": [{"type": "system", "id": "f", "size": "12", "name": "DejaVuSans"}]})",
         "Expected type: Number, got: String"},
        {R"({"fonts": [{"type": "system", "id": "f", "size": 12, "color": ["red"], "name": "DejaVuSans"}]})",
         "Expected type: Number, got: String"},
        {R"({"audioclips": [{"id": "a", "filename": "sfx/beep.wav"}]})", "Key \"stream\" not found"},
        {R"({"audioclips": [{"id": "a", "stream": 1, "filename": "sfx/beep.wav"}]})",
         "Expected type: Bool, got: Number"},
        {R"({"audioclips": [{"id": "a", "stream": false, "filename": "sfx/missing.wav"}]})", nullptr},
        {R"({"audioclips": [{"id": "a", "stream": false, "filename": "sfx/bad.wav"}]})", nullptr},
        {R"([1, 2])", "no exception"},
        {R"({"sheets": "art/hero.json", "fonts": {}})", "no exception"},
    };
    for (const Case& c : cases) {
        // Each case gets a new scope, so nothing loaded by one can hide the failure of the next.
        lang::Ptr<ResourceScope> scope(new ResourceScope);
        std::string message = "no exception";
        try {
            scope->deserialize(parsed(c.description));
        } catch (const io::IOException& e) {
            message = std::string("io: ") + e.what();
        } catch (const std::exception& e) {
            message = e.what();
        }
        if (c.error) {
            EXPECT_EQ(message, c.error) << c.description;
        } else {
            EXPECT_NE(message, "no exception") << c.description;
        }
        // A file that is not there must surface as an I/O error, whatever its wording.
        if (std::string(c.description).find("missing.wav") != std::string::npos ||
            std::string(c.description).find("missing.json") != std::string::npos) {
            EXPECT_EQ(message.rfind("io: ", 0), 0u) << message;
        }
        // Nothing after a failing system is read.
        EXPECT_TRUE(scope->getSheets().empty()) << c.description;
        // Holds for the two cases that load without an exception as well, since their sections
        // have the wrong JSON type and are ignored.
        EXPECT_TRUE(scope->getAudioClips().empty()) << c.description;
    }
}

// The value starts as 0x000000FF, and each element moves it left by 8 bits and fills the low byte.
// [255, 0, 0] goes through 0x0000FFFF and 0x00FFFF00 to 0xFFFF0000, so three elements leave the
// initial FF as alpha, while four push it out and supply alpha first. With five, the first element
// is lost too. Elements are cut to their low byte: 511 gives FF, 256 gives 00 and -1 gives FF. A
// missing key or a value that is not an array gives opaque white.
TEST_F(ResourceScopeTest, ColourArraysShiftBytesInFromTheRight) {
    struct Case {
        const char* entry;
        uint32_t argb;
    } cases[] = {
        {R"({"color": [255, 0, 0]})", 0xFFFF0000u},
        {R"({"color": [128, 0, 0, 255]})", 0x800000FFu},
        {R"({"color": [1, 2, 3, 4, 5]})", 0x02030405u},
        {R"({"color": []})", 0x000000FFu},
        {R"({"color": [511, 256, -1]})", 0xFFFF00FFu},
        {R"({"color": "red"})", 0xFFFFFFFFu},
        {R"({})", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResourceScope::readColor(parsed(c.entry), "color"), c.argb) << c.entry;
}

TEST_F(ResourceScopeTest, GetOrCreateSystemExtendsTheDescription) {
    ResourceScope scope;
    // The first call creates the system and registers it with Host, where the next check finds the
    // same object.
    SystemComponent* graphics = scope.getOrCreateSystem("game::GraphicsSystemComponent");
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(Host::findSystem("game::GraphicsSystemComponent"), graphics);
    // A second request returns the existing system and adds no further entry to the description.
    EXPECT_EQ(scope.getOrCreateSystem("game::GraphicsSystemComponent"), graphics);
    // An unknown type gives null, so callers have to check the result. Its entry is still added to
    // the description, as the serialized text below shows, though nothing is registered with Host.
    EXPECT_EQ(scope.getOrCreateSystem("game::Unknown"), nullptr);
    EXPECT_EQ(scope.serialize().toString(),
              parsed(R"({"systems": [{"type": "game::GraphicsSystemComponent"}, {"type": "game::Unknown"}]})")
                  .toString());
    EXPECT_EQ(Host::getSystems().count("game::Unknown"), 0u);
}

} // namespace
} // namespace game
