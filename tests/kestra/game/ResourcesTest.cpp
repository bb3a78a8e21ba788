/*
 * Exercises the Resources registry as a game drives it: files are loaded, found again by key or by
 * the names inside them, replaced and released. Builder functions produce sheets, composites,
 * texts and sounds as byte strings, and the fixture and tests write them below the root "data".
 * Image loads and blits end in a recording context whose lists the tests read back. All lookups in
 * a test go through one Resources object, so the order of calls matters: a release, a reload or a
 * later load changes what the same name finds next.
 */
#include "game/Resources.h"
#include "GameTestSupport.h"
#include "TestFonts.h"
#include "audio/AudioClip.h"
#include "audio/AudioOutput.h"
#include "game/CompoSprite.h"
#include "game/CompoSpriteSet.h"
#include "game/IFont.h"
#include "game/SpriteSheet.h"
#include "game/TextGroupSet.h"
#include "io/ByteArrayInputStream.h"

#include <cstdlib>

namespace game {
namespace {

using gr::test::RecordingContext;
using gr::test::RecordingImage;
using test::container;
using test::spriteChunk;
using test::Writer;

// Runs during static initialisation, before main and so before a test can open an audio device.
// OpenAL Soft picks its backend by this variable, and the null backend lets the output test run on
// machines without sound hardware. The 1 replaces a value already set in the environment.
const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// A chunked sheet of 4 x 4 sprites on art.png.
std::string sheetFile(const std::vector<std::string>& sprites) {
    // All records share one rectangle and the pivot (1, 2), so sprites of such a sheet differ by
    // name alone; the later checks for width 4 and pivot y 2 rest on these numbers.
    std::vector<test::SpriteRecord> records;
    for (const std::string& name : sprites)
        records.push_back({name, 0, 0, 4, 4, 1, 2});
    return container(Writer().chunk("SPRT", spriteChunk(1, "art.png", records)).bytes);
}

// A JSON composite set; each composite is made of the named sprites.
std::string compoFile(const std::vector<std::pair<std::string, std::string>>& composites) {
    // Names go into the JSON unescaped, so they must hold no quotes or backslashes. No composites
    // gives "compo": [], which the empty set case relies on.
    std::string list;
    for (const auto& [name, sprite] : composites)
        list += std::string(list.empty() ? "" : ",") + R"({"name": ")" + name + R"(", "items": [{"name": ")" +
                sprite + R"(", "x": 3, "y": 5}]})";
    return R"({"meta": {"app": "Sheetwright", "sheet": "s"}, "compo": [)" + list + "]}";
}

// A chunked text group file of one language.
std::string textFile(const std::string& language,
                     const std::vector<std::pair<std::string, std::string>>& texts) {
    // Keys and texts are parallel lists: the nth text belongs to the nth key, and the count is
    // written with the keys alone. Both must therefore be filled in the same loop.
    Writer keys, values, sub;
    keys.i16(int(texts.size()));
    for (const auto& [key, text] : texts)
        keys.str(key), values.str(text);
    sub.chunk("LDAT", Writer().i16(1).str(language).bytes)
        .chunk("LIDS", keys.bytes)
        .chunk("TXGP", values.bytes);
    // The length after TEXT covers the 16-bit number that follows it as well as the nested chunks,
    // hence the extra 2.
    return container(Writer().raw("TEXT").i32(int32_t(2 + sub.bytes.size())).i16(1).bytes + sub.bytes);
}

// A mono 16-bit WAV of n silent samples.
std::string wavFile(int n) {
    // WAV numbers are little-endian, so the lowest byte goes first: 22050 is 0x5622 and becomes 22
    // 56 00 00.
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s.push_back(char(v >> (8 * i)));
        return s;
    };
    // PCM, one channel, 22050 frames a second, 22050 * 2 = 44100 bytes a second, 2 bytes a frame,
    // 16 bits a sample. The fields add up to the 16 bytes announced as the size of the fmt chunk.
    const std::string fmt = le(1, 2) + le(1, 2) + le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2);
    // For n = 64 the data chunk holds 128 bytes and the body is 8 + 4 + 16 + 4 + 4 + 128 = 164
    // bytes long. RIFF stores that 164, which leaves out its own tag and size field.
    const std::string body =
        "WAVEfmt " + le(16, 4) + fmt + "data" + le(uint32_t(n * 2), 4) + std::string(size_t(n) * 2, '\0');
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

class ResourcesTest : public ::testing::Test {
protected:
    // Two files reduce to the key "menu" but differ in content: menu.png.dat has two sprites,
    // menu.dat one. The sprite count thus tells which of them was read. Nothing is loaded here, so
    // each test starts with an empty registry.
    ResourcesTest() {
        bundle.write("data/images/art.png", "image");
        bundle.write("data/images/menu.png.dat", sheetFile({"star", "moon"}));
        bundle.write("data/images/menu.dat", sheetFile({"star"}));
        bundle.write("data/images/other.dat", sheetFile({"star", "sun"}));
        resources.setPath("data");
    }

    // Declaration order matters: resources takes the context in its initialiser, and being last it
    // is destroyed first, while the context and the bundle still exist.
    test::Bundle bundle;
    lang::Ptr<RecordingContext> context{new RecordingContext};
    Resources resources{context.ptr()};
};

// A sheet's key drops the directory and both extensions, so "images/menu.png.dat" and
// "/images/menu.dat" share the key "menu".
TEST_F(ResourcesTest, KeysComeFromBaseNames) {
    SpriteSheet* menu = resources.createSpriteSheet("images/menu.png.dat");
    EXPECT_EQ(resources.getSpriteSheet("menu"), menu);
    EXPECT_EQ(menu->getSprites().size(), 2u);
    // The same key without reload reads nothing.
    EXPECT_EQ(resources.createSpriteSheet("/images/menu.dat"), menu);
    EXPECT_EQ(context->loadedImages.size(), 1u);
    EXPECT_EQ(context->loadedImages[0], "data/images/art.png");
    // Release reduces its argument to a key in the same way and does not look at the file: even
    // "other/menu.json", which was never written, releases "menu". The sheet is created anew in
    // each round so that there is something to release.
    for (const char* release : {"menu", "images/menu.dat", "other/menu.json"}) {
        resources.createSpriteSheet("images/menu.dat");
        resources.releaseSpriteSheet(release);
        EXPECT_EQ(resources.getSpriteSheet("menu"), nullptr) << release;
        EXPECT_EQ(resources.getSprite("star"), nullptr) << release;
    }
    // One leading separator of a file name is dropped when it is joined to the root.
    resources.createSpriteSheet("/images/menu.dat");
    EXPECT_EQ(context->loadedImages.back(), "data/images/art.png");
    EXPECT_NE(resources.getSprite("star"), nullptr);
    // The loader is chosen by the file's extension, so an existing file without a suitable loader
    // fails with its own message.
    EXPECT_EQ(test::thrown([&] { resources.createSpriteSheet("images/art.png"); }),
              "No sprite sheet loader for file images/art.png");
    EXPECT_NE(test::thrown([&] { resources.createSpriteSheet("images/missing.dat"); }), "no exception");
}

// A reload swaps the sheet under its key and must take the old sheet's names out of the index
// before adding the new ones.
TEST_F(ResourcesTest, ReloadReadsAgainAndIndexesOnce) {
    SpriteSheet* first = resources.createSpriteSheet("images/menu.png.dat");
    SpriteSheet* second = resources.createSpriteSheet("images/menu.png.dat", true);
    EXPECT_NE(first, second);
    EXPECT_EQ(context->loadedImages.size(), 2u);
    EXPECT_EQ(resources.getSprite("star"), second->getSprite("star"));
    EXPECT_EQ(resources.getSpriteSheetOfSprite("moon"), second);
    // Were the first load's entries still in the index, a single release would uncover them and
    // "star" would still be found.
    resources.releaseSpriteSheet("menu");
    EXPECT_EQ(resources.getSprite("star"), nullptr);
    EXPECT_EQ(resources.getSprite("moon"), nullptr);
}

// Names are looked up across all loaded sheets, and the sheet loaded last wins. Releasing it
// brings the earlier sprite back instead of leaving the name empty.
TEST_F(ResourcesTest, LaterNamesShadowEarlierOnesUntilReleased) {
    SpriteSheet* menu = resources.createSpriteSheet("images/menu.png.dat");
    SpriteSheet* other = resources.createSpriteSheet("images/other.dat");
    EXPECT_EQ(resources.getSprite("star"), other->getSprite("star"));
    EXPECT_EQ(resources.getSpriteSheetOfSprite("star"), other);
    resources.releaseSpriteSheet("other");
    EXPECT_EQ(resources.getSprite("star"), menu->getSprite("star"));
    EXPECT_EQ(resources.getSprite("sun"), nullptr);

    // A composite named like a sprite hides it from getSprite and is what drawSprite draws.
    bundle.write("data/sets/shapes.json", compoFile({{"star", "moon"}}));
    // The composite is called "star" but made of "moon", so the checks can tell the composite, its
    // part and the hidden sprite apart.
    CompoSpriteSet* set = resources.createCompoSpriteSet("sets/shapes.json");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(resources.getSprite("star"), nullptr);
    CompoSprite* compo = resources.getCompoSprite("star");
    ASSERT_NE(compo, nullptr);
    ASSERT_EQ(compo->getEntryCount(), 1);
    EXPECT_EQ(compo->getEntry(0)->sprite, menu->getSprite("moon"));
    // The composite has one part and so gives one blit per call. The extra 100, 100 leave its
    // rectangle unchanged, and an unknown name draws nothing without throwing, which makes two
    // blits from three calls.
    resources.drawSprite("star", Anchor(), 0, 0);
    resources.drawSprite("star", Anchor(), 0, 0, 100, 100);
    resources.drawSprite("nothing", Anchor(), 0, 0);
    ASSERT_EQ(context->blits.size(), 2u);
    EXPECT_EQ(test::rectOf(context->blits[0]), test::rectOf(context->blits[1]));
    EXPECT_EQ(resources.getSpriteWidth("star"), compo->getWidth());
    EXPECT_EQ(resources.getSpritePivotX("star"), compo->getOriginX());
    resources.releaseCompoSpriteSet("sets/shapes.json");
    EXPECT_EQ(resources.getSprite("star"), menu->getSprite("star"));
    EXPECT_EQ(resources.getCompoSprite("star"), nullptr);
    // With the composite gone, the measures come from the 4 x 4 sprite with pivot (1, 2) again. An
    // unknown name measures 0.
    EXPECT_EQ(resources.getSpriteWidth("star"), 4);
    EXPECT_EQ(resources.getSpritePivotY("star"), 2);
    EXPECT_EQ(resources.getSpriteHeight("nothing"), 0);

    // A set without composites stores and indexes nothing.
    bundle.write("data/sets/empty.json", compoFile({}));
    EXPECT_EQ(resources.createCompoSpriteSet("sets/empty.json"), nullptr);
    EXPECT_EQ(resources.getCompoSpriteSet("empty"), nullptr);
}

// Releasing with true keeps the sheet object under its key but drops its image and takes its
// sprite names out of the index.
TEST_F(ResourcesTest, KeptSheetsStayWithoutImageOrNames) {
    resources.createSpriteSheet("images/menu.png.dat");
    resources.releaseSpriteSheet("menu", true);
    SpriteSheet* kept = resources.getSpriteSheet("menu");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getImage(), nullptr);
    EXPECT_EQ(resources.getSprite("star"), nullptr);
    // The kept sheet still occupies the key, so a plain create returns it as it is, without image
    // or names. It takes a reload to make its sprites available again.
    EXPECT_EQ(resources.createSpriteSheet("images/menu.png.dat"), kept);
    EXPECT_EQ(resources.getSprite("star"), nullptr);
    SpriteSheet* reloaded = resources.createSpriteSheet("images/menu.png.dat", true);
    EXPECT_EQ(resources.getSprite("star"), reloaded->getSprite("star"));
}

// Sheets and sets built in code take the same path into the name index as loaded ones, including
// the rule that a composite hides a sprite of its name.
TEST_F(ResourcesTest, SheetsAddedAtRunTime) {
    lang::Ptr<SpriteSheet> sheet(new SpriteSheet(new RecordingImage(context.ptr())));
    sheet->createSprite("dyn", 0, 0, 8, 8, 0, 3.6f, 0.4f);
    resources.addSpriteSheet("runtime", sheet.ptr());
    EXPECT_EQ(resources.getSprite("dyn"), sheet->getSprite("dyn"));
    // Pivots are rounded to the nearest integer: 3.6 gives 4, which rules out truncation, and 0.4
    // gives 0, which rules out rounding up.
    EXPECT_EQ(resources.getSpritePivotX("dyn"), 4);
    EXPECT_EQ(resources.getSpritePivotY("dyn"), 0);
    lang::Ptr<CompoSpriteSet> set(new CompoSpriteSet);
    lang::Ptr<CompoSprite> compo(new CompoSprite);
    // The composite bears the name of the sprite it contains. The part holds the sprite pointer
    // itself, so hiding the name from getSprite does not affect it.
    compo->addPart("dyn", sheet->getSprite("dyn"), 0, 0);
    set->add("dyn", compo.ptr());
    resources.addCompoSpriteSet("runtime", set.ptr());
    EXPECT_EQ(resources.getSprite("dyn"), nullptr);
    // Replacing a set under the same name removes its old entries.
    resources.addCompoSpriteSet("runtime", new CompoSpriteSet);
    EXPECT_EQ(resources.getSprite("dyn"), sheet->getSprite("dyn"));
}

// Before a rectangle is set, getClipRect answers with a very large one. Setting one must also
// reach the context's draw state, or drawing would ignore it.
TEST_F(ResourcesTest, ClipRectangle) {
    EXPECT_EQ(resources.getClipRect(), gr::Rect(-10000, -10000, 10000, 10000));
    resources.setClipRect(gr::Rect(1, 2, 30, 40));
    EXPECT_EQ(resources.getClipRect(), gr::Rect(1, 2, 30, 40));
    EXPECT_EQ(context->getDrawState().clipRect, gr::Rect(1, 2, 30, 40));
}

// A text lookup does not fail: an unknown set or an unknown key yields the key itself, so a gap in
// the texts shows on screen as its key.
TEST_F(ResourcesTest, StringsFallBackToTheirKeys) {
    EXPECT_EQ(resources.getString("menu", "title"), "title");
    bundle.write("data/text/menu.dat", textFile("en_EN", {{"title", "Main menu"}}));
    TextGroupSet* set = resources.createTextGroupSet("text/menu.dat");
    EXPECT_EQ(resources.getTextGroupSet("menu"), set);
    resources.loadLocale("menu", "en_EN");
    EXPECT_EQ(resources.getString("menu", "title"), "Main menu");
    EXPECT_EQ(resources.getString("menu", "missing"), "missing");
    // drawString takes the text of its key from the set.
    resources.createSystemFont("f", "DejaVuSans", 12, gr::Color(1, 1, 1, 1), 0);
    resources.useFont("f");
    // The first call draws the text found for "title", the second has no such set and draws the
    // key. The widths of the blits tell the two apart, as each must equal the measured width of
    // its string.
    resources.drawString("menu", "title", Anchor(), 0, 0);
    resources.drawString("nothing", "title", Anchor(), 0, 0);
    ASSERT_EQ(context->blits.size(), 2u);
    EXPECT_EQ(context->blits[0].width, float(resources.getStringWidth("Main menu")));
    EXPECT_EQ(context->blits[1].width, float(resources.getStringWidth("title")));
    // Loading a locale for an unknown set does nothing and does not throw.
    resources.loadLocale("nothing", "en_EN");
    resources.releaseTextGroupSet("text/menu.dat");
    EXPECT_EQ(resources.getString("menu", "title"), "title");
    // A set whose language list cannot be read is not kept.
    bundle.write("data/text/broken.dat", textFile("en_EN", {}).substr(0, 12));
    // Twelve bytes hold the container's tag and length and the bare TEXT tag, so reading fails
    // before the language list. The key must stay free afterwards.
    EXPECT_NE(test::thrown([&] { resources.createTextGroupSet("text/broken.dat"); }), "no exception");
    EXPECT_EQ(resources.getTextGroupSet("broken"), nullptr);
}

// Drawing or measuring needs a current font, chosen with useFont; creating a font does not select
// it.
TEST_F(ResourcesTest, FontsAndTheirErrors) {
    const std::pair<std::function<void()>, const char*> withoutFont[] = {
        {[&] { resources.drawString("", "x", Anchor(), 0, 0); },
         "No font is set while trying to draw string"},
        {[&] { resources.getStringWidth("x"); }, "No font is set while trying to get string width"},
        {[&] { resources.getFontMaxAscending(); }, "No font is set while trying to get font max ascending"},
        {[&] { resources.getFontMaxDescending(); }, "No font is set while trying to get font max descending"},
        {[&] { resources.getFontLeading(); }, "No font is set while trying to get font leading"},
        {[&] { resources.getFontTracking(); }, "No font is set while trying to get font tracking"},
        {[&] { resources.getFontHeight(); }, "No font is set while trying to get font height!"},
    };
    // Runs before a font is selected, since no later step of the test returns to the state without
    // one.
    for (const auto& [call, message] : withoutFont)
        EXPECT_EQ(test::thrown(call), message);

    IFont* small = resources.createSystemFont("small", "DejaVuSans", 10, gr::Color(1, 1, 1, 1), 0);
    IFont* big = resources.createSystemFont("big", "DejaVuSans", 30, gr::Color(1, 1, 1, 1), 0, 2,
                                            gr::Color(0, 0, 0, 1));
    // The key is checked before the font is looked up: "small" exists, so the unavailable family
    // goes unnoticed, while the new key "x" below makes it an error.
    EXPECT_EQ(resources.createSystemFont("small", "NoSuchFont", 10, gr::Color(1, 1, 1, 1), 0), small);
    EXPECT_EQ(
        test::thrown([&] { resources.createSystemFont("x", "NoSuchFont", 10, gr::Color(1, 1, 1, 1), 0); }),
        "Font NoSuchFont is not available.");
    // An unknown name leaves the current font in place instead of clearing it, so "small" stays
    // selected.
    resources.useFont("small");
    resources.useFont("unknown");
    EXPECT_EQ(resources.getFont(), small);
    EXPECT_EQ(resources.getFontHeight(), small->getMaxAscending() + small->getMaxDescending());
    resources.useFont("big");
    EXPECT_EQ(resources.getStringWidth("Hi"), big->getStringWidth("Hi", 0, IFont::WHOLE_TEXT));
    // The current font outlives its release and its replacement.
    resources.releaseFont("big");
    resources.createSystemFont("small", "DejaVuSans", 12, gr::Color(1, 1, 1, 1), 0, true);
    EXPECT_EQ(resources.getFont(), big);
    EXPECT_EQ(resources.getFontMaxAscending(), big->getMaxAscending());
    resources.drawString("", "Hi", Anchor(), 0, 0);
    EXPECT_EQ(context->blits.size(), 1u);

    // Bitmap fonts are keyed by their file's base name taken once.
    bundle.write("data/fonts/title.png", "image");
    bundle.write("data/fonts/title.font.json",
                 R"({"meta": {"type": "font"}, "image": "title.png", "leading": 0, "tracking": 0,
        "chars": [{"codePoint": 65, "x": 0, "y": 0, "width": 4, "height": 4, "baseline": 4}]})");
    // One extension is removed here, so title.font.json becomes "title.font", whereas sheet keys
    // lose two.
    IFont* title = resources.createBitmapFont("fonts/title.font.json");
    resources.useFont("title.font");
    EXPECT_EQ(resources.getFont(), title);
    resources.releaseFont("fonts/title.font.json");
    // Selecting another font first is what makes the check work: the current font survives its
    // release, so without this step getFont would return title whether or not its key was gone.
    resources.useFont("small");
    resources.useFont("title.font");
    EXPECT_NE(resources.getFont(), title);
}

// Without an output, commands throw, queries return a neutral value, and volume setters and stops
// do nothing.
TEST_F(ResourcesTest, AudioWithoutOutput) {
    bundle.write("data/sfx/beep.wav", wavFile(64));
    resources.createAudio("sfx/beep.wav", "beep", false);
    // Playing "none", which names no clip, gives the same message as "beep": the output is checked
    // before the clip is looked up.
    const std::pair<std::function<void()>, const char*> withoutOutput[] = {
        {[&] { resources.playAudio("beep", false, 0, 1, 1, 0, 0, 0); },
         "Trying to play audio clip but no audio output has been created"},
        {[&] { resources.playAudio("none", false, 0, 1, 1, 0, 0, 0); },
         "Trying to play audio clip but no audio output has been created"},
        {[&] { resources.stopAudio("beep"); },
         "Trying to stop audio clip but no audio output has been created"},
        {[&] { resources.stopAudio(1); }, "Trying to stop audio clip but no audio output has been created"},
        {[&] { resources.pauseAudio("beep"); },
         "Trying to pause audio clip but no audio output has been created"},
        {[&] { resources.pauseAudio(1); }, "Trying to pause audio clip but no audio output has been created"},
        {[&] { resources.resumeAudio("beep"); },
         "Trying to resume audio clip but no audio output has been created"},
        {[&] { resources.resumeAudio(1); },
         "Trying to resume audio clip but no audio output has been created"},
        {[&] { resources.stopAllAudio(); },
         "Trying to stop all audio clips but no audio output has been created"},
        {[&] { resources.startAudioOutput(); },
         "Trying to start audio output but no audio output has been created"},
        {[&] { resources.startAudioInput(); },
         "Trying to start audio input but no audio input has been created"},
    };
    for (const auto& [call, message] : withoutOutput)
        EXPECT_EQ(test::thrown(call), message);
    EXPECT_FALSE(resources.isAudioPlaying("beep"));
    EXPECT_FALSE(resources.isAudioPlaying(1));
    // A failed output is logged and leaves none; a failed input reaches the caller.
    {
        // The braces end the capture before the checks on the input begin. Three channels are a
        // count that neither output nor input accepts, so both fail without depending on the
        // machine's devices.
        test::LogCapture log;
        EXPECT_EQ(resources.createAudioOutput(audio::AudioFormat{3, 16, 44100}), nullptr);
        EXPECT_EQ(log.messages,
                  std::vector<std::string>{"Could not create the audio output: Unsupported count of "
                                           "channels while creating AudioOutput"});
    }
    EXPECT_EQ(test::thrown([&] {
                  resources.createAudioInput(audio::AudioFormat{3, 16, 44100});
              }),
              "Unsupported count of channels while creating AudioInput");
    EXPECT_EQ(resources.getAudioInput(), nullptr);
    // Volumes read as 0 while there is no output, and the setters and stops below must pass
    // without an exception.
    EXPECT_EQ(resources.getTrackVolume(3), 0.f);
    EXPECT_EQ(resources.getMasterVolume(), 0.f);
    resources.setTrackVolume(3, 0.5f);
    resources.setMasterVolume(0.5f);
    resources.stopAudioOutput();
    resources.stopAudioInput();
    // Replacing a clip needs no output.
    audio::AudioClip* first = resources.getAudio("beep");
    // The new clip is built from the very clip it replaces, so the old one must stay usable as a
    // part after its entry is overwritten.
    resources.createCompositeAudio("beep", {lang::Ptr<audio::AudioClip>(first)});
    EXPECT_NE(resources.getAudio("beep"), first);
    // The wording of the error does not matter here, just that there is one and that "x" gets no
    // entry.
    EXPECT_EQ(test::thrown([&] { resources.createAudio("sfx/missing.wav", "x", true); }).empty(), false);
    EXPECT_EQ(resources.getAudio("x"), nullptr);
}

// The clip lasts one second: 22050 samples of 2 bytes make the 44100 bytes expected of the clip
// held in memory.
TEST_F(ResourcesTest, AudioThroughTheOutput) {
    bundle.write("data/sfx/beep.wav", wavFile(22050));
    audio::AudioClip* memory = resources.createAudio("sfx/beep.wav", "beep", false);
    EXPECT_EQ(memory->getDataSize(), 44100);
    EXPECT_EQ(memory->getChannels(), 1);
    EXPECT_EQ(memory->getSampleRate(), 22050);
    resources.createAudio("sfx/beep.wav", "streamed", true);
    ASSERT_NE(resources.createAudioOutput(audio::AudioFormat{2, 16, 44100}), nullptr);
    EXPECT_TRUE(resources.startAudioOutput());
    // Once an output exists, an unknown clip yields -1 instead of an exception.
    EXPECT_EQ(resources.playAudio("none", false, 0, 1, 1, 0, 0, 0), -1);
    const int32_t voice = resources.playAudio("beep", true, 0, 1, 1, 0, 0, 0);
    const int32_t other = resources.playAudio("streamed", true, 1, 1, 1, 0, 0, 0);
    ASSERT_GE(voice, 0);
    EXPECT_TRUE(resources.isAudioPlaying(voice));
    EXPECT_TRUE(resources.isAudioPlaying("beep"));
    resources.setTrackVolume(1, 0.25f);
    EXPECT_EQ(resources.getTrackVolume(1), 0.25f);
    // Replacing a playing clip stops its voices; releasing does the same.
    resources.createAudio("sfx/beep.wav", "beep", false);
    // Stopping is limited to voices of the replaced clip: the voice of "streamed" plays on until
    // that clip is released itself.
    EXPECT_FALSE(resources.isAudioPlaying(voice));
    EXPECT_TRUE(resources.isAudioPlaying(other));
    resources.releaseAudio("streamed");
    EXPECT_FALSE(resources.isAudioPlaying(other));
    EXPECT_EQ(resources.getAudio("streamed"), nullptr);
    resources.stopAudioOutput();
    // A stopped output still counts as created, so playing returns -1 and does not throw as it
    // would if there had never been one.
    EXPECT_EQ(resources.playAudio("beep", false, 0, 1, 1, 0, 0, 0), -1);
}

} // namespace
} // namespace game
