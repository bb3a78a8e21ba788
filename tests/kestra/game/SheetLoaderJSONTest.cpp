/*
 * Checks how SheetLoaderJSON turns JSON texts into sprite sheets, composite sets and a composite
 * index, and which message a wrong text throws. A test puts its document and images into the
 * fixture's bundle, or wraps the text in a memory stream, and hands it to the loader. It then
 * compares the sprites or entries, the image paths noted by the recording context, or the thrown
 * message. Composite sets take their sprites from the fixture's map of sheets, so a sheet has to
 * be entered there, under the name the document gives, before the set is loaded.
 */
#include "game/SheetLoaderJSON.h"
#include "GameTestSupport.h"
#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"
#include "io/BundleInputStream.h"
#include "io/MemoryAliasInputStream.h"
#include "kestra/io/ZipWriter.h"
#include "util/AesCipher.h"
#include "util/JSON.h"

#include <memory>

namespace game {
namespace {

using gr::test::RecordingContext;
using gr::test::RecordingImage;

// The space at the end belongs to the value: AcceptedApps expects the same text without it to be
// refused.
const char* const PACKER_APP = "http://www.codeandweb.com/texturepacker ";

// app and image are pasted in unescaped, so a quote or backslash in them would break the document.
// frames is raw JSON, which lets a test pass an object or a bad element where an array of frames
// belongs.
std::string sheetDocument(const std::string& app, const std::string& image, const std::string& frames) {
    return R"({"meta": {"app": ")" + app + R"(", "image": ")" + image + R"("}, "frames": )" + frames + "}";
}

// The names cover a directory with an extension, a dot inside the name, and a Windows separator;
// the doubled backslash is the JSON escape for one. The first frame has no "pivot" and a
// fractional x, so it shows the default pivot and the rounding.
const char* const FRAMES = R"([
    {"filename": "images/hero_run_01.png", "frame": {"x": 1.9, "y": 2, "w": 5, "h": 3}},
    {"filename": "a.b.png", "frame": {"x": 0, "y": 0, "w": 10, "h": 20}, "rotated": true,
     "pivot": {"x": 1.25, "y": -2}},
    {"filename": "dir\\win.png", "frame": {"x": 0, "y": 0, "w": 1, "h": 1}, "rotated": false}
])";

// A loader of the game's kind, which reads every file through the decode settings.
class DecodingLoader : public SheetLoaderJSON {
public:
    using SheetLoaderJSON::SheetLoaderJSON;
    // The unique_ptr frees the half-read sheet if reading throws. On success the caller gets a
    // bare pointer and must take it into a Ptr. path goes to readSheet as well, because the image
    // name in the document is relative to the document's directory.
    SpriteSheet* loadDecoded(gr::Context* context, const std::string& path) {
        auto sheet = std::make_unique<SpriteSheet>();
        io::BundleInputStream stream(path);
        readSheet(context, readJSON(stream), *sheet, path);
        return sheet.release();
    }
};

class SheetLoaderJSONTest : public ::testing::Test {
protected:
    // Writes to the same path on each call, so a test may load many documents in turn, and image
    // names resolve under "art/". The caller owns the result.
    SpriteSheet* load(const std::string& document) {
        bundle.write("art/sheet.json", document);
        return loader->loadSheet(context.ptr(), "art/sheet.json");
    }
    // The stream gets a pointer into document, which stays alive for the whole call. The result is
    // null when the text has no list of composites, so callers that expect a set check it first.
    CompoSpriteSet* loadSet(const std::string& document) {
        io::MemoryAliasInputStream stream(document.data(), document.size(), "set.json");
        return loader->loadCompositeSet(&stream, sheets);
    }
    // The sheet name is fixed to "plants"; a test whose composites refer to real sprites has to
    // enter its sheet under that key.
    static std::string compositeDocument(const std::string& app, const std::string& composites) {
        return R"({"meta": {"app": ")" + app + R"(", "sheet": "plants"}, "compo": )" + composites + "}";
    }

    test::Bundle bundle;
    lang::Ptr<RecordingContext> context{new RecordingContext};
    lang::Ptr<SheetLoaderJSON> loader{new SheetLoaderJSON};
    // Empty at the start of each test, since the framework builds a new fixture for each one.
    SheetLoader::SheetMap sheets;
};

TEST_F(SheetLoaderJSONTest, ReadsFrames) {
    bundle.write("art/hero.png", "png");
    lang::Ptr<SpriteSheet> sheet(load(sheetDocument(PACKER_APP, "hero.png", FRAMES)));
    EXPECT_EQ(context->loadedImages, std::vector<std::string>{"art/hero.png"});
    ASSERT_EQ(sheet->getSprites().size(), 3u);
    // The sprite's name is the file name without its directory and its last extension:
    // "images/hero_run_01.png" becomes "hero_run_01", while "a.b.png" keeps its inner dot.
    const Sprite* run = sheet->getSprite("hero_run_01");
    ASSERT_NE(run, nullptr);
    // 1.9 is cut to 1, not rounded to 2.
    EXPECT_EQ(run->getX(), 1);
    // Without a "pivot" the centre of the frame is used: 5 / 2 = 2.5 and 3 / 2 = 1.5.
    EXPECT_EQ(run->getPivot(), math::float2(2.5f, 1.5f));
    const Sprite* turned = sheet->getSprite("a.b");
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->getPivot(), math::float2(1.25f, -2));
    // Turned a quarter in the image: its area there is 20 wide and 10 tall.
    EXPECT_EQ(turned->getTexCoords()[0], 20 / 64.f);
    // A backslash separates directories just as a slash does, so "dir\win.png" gives "win".
    EXPECT_NE(sheet->getSprite("win"), nullptr);
}

// Sheets take the packer's texts, our tool's name and the animation suite's; composite sets only the
// latter two, and our tool's name anywhere in the text.
TEST_F(SheetLoaderJSONTest, AcceptedApps) {
    bundle.write("art/x.png", "png");
    // The composite documents name the sheet "plants", which is not in the map. Their lists are
    // empty, and the accepted texts are expected to load all the same.
    sheets["a"] = new SpriteSheet(new RecordingImage(context.ptr()));
    struct Case {
        std::string app;
        bool sheet, compositeSet;
    };
    // The sheet loader takes our tool's name only as the whole text, so "Sheetwright 2" passes for
    // sets alone. The suite's name may stand inside a longer text but is matched by case.
    const Case cases[] = {
        {PACKER_APP, true, false},
        {"http://www.texturepacker.com", true, false},
        {"http://www.codeandweb.com/texturepacker", false, false},
        {"Sheetwright", true, true},
        {"Sheetwright 2", false, true},
        {"Adobe Animate", true, true},
        {"made by Adobe", true, true},
        {"adobe", false, false},
        {"", false, false},
    };
    // Frames and composites are empty lists here, so the app text is what decides each result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        EXPECT_EQ(test::thrown([&] { lang::Ptr<SpriteSheet> s(load(sheetDocument(c.app, "x.png", "[]"))); }),
                  c.sheet ? "no exception" : "Unsupported JSON sheet format");
        EXPECT_EQ(test::thrown([&] { lang::Ptr<CompoSpriteSet> s(loadSet(compositeDocument(c.app, "[]"))); }),
                  c.compositeSet ? "no exception" : "Unsupported JSON composprite format");
    }
}

// Wrong documents give the format errors or the JSON errors, whatever part is wrong.
TEST_F(SheetLoaderJSONTest, BadSheetDocuments) {
    bundle.write("art/x.png", "png");
    // Left without its closing brace, so that a case can append further members, such as "rotated"
    // or "pivot", and then close the object itself.
    const std::string frame = R"({"filename": "f", "frame": {"x": 0, "y": 0, "w": 1, "h": 1})";
    struct Case {
        std::string document;
        std::string message;
    };
    // "frames" given as an object and "frames" left out give the same format error. Elsewhere a
    // missing key is named in the message, and a wrong type names both types: 1 does not pass for
    // a Bool, nor "1" for a Number. A pivot, once present, needs its "x".
    const Case cases[] = {
        {sheetDocument(PACKER_APP, "x.png", R"({"a.png": {}})"),
         "Unsupported TexturePacker JSON sheet format (use JSON Array format instead)"},
        {R"({"meta": {"app": "Sheetwright", "image": "x.png"}})",
         "Unsupported TexturePacker JSON sheet format (use JSON Array format instead)"},
        {R"({"frames": []})", "Key \"meta\" not found"},
        {R"({"meta": {"app": "Sheetwright"}, "frames": []})", "Key \"image\" not found"},
        {R"({"meta": {"image": "x.png"}, "frames": []})", "Key \"app\" not found"},
        {sheetDocument("Sheetwright", "x.png", "[" + frame + R"(, "rotated": 1}])"),
         "Expected type: Bool, got: Number"},
        {sheetDocument("Sheetwright", "x.png", "[" + frame + R"(, "pivot": {"y": 1}}])"),
         "Key \"x\" not found"},
        {sheetDocument("Sheetwright", "x.png",
                       R"([{"filename": "f", "frame": {"x": 0, "y": 0, "w": "1", "h": 1}}])"),
         "Expected type: Number, got: String"},
        {sheetDocument("Sheetwright", "x.png", R"([{"frame": {"x": 0, "y": 0, "w": 1, "h": 1}}])"),
         "Key \"filename\" not found"},
        {sheetDocument("Sheetwright", "x.png", "[7]"), "Expected type: Object, got: Number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(test::thrown([&] { lang::Ptr<SpriteSheet> s(load(c.document)); }), c.message);
    }
    // Cut and damaged documents throw a JSON or format error, never worse.
    const std::string good =
        sheetDocument("Sheetwright", "x.png", "[" + frame + R"(, "pivot": {"x": 1, "y": 1}}])");
    // Some damaged texts may still load, so the lambda takes the result into a Ptr, which frees
    // the sheet.
    EXPECT_GT(test::feedDamaged(good, [&](const std::string& d) { lang::Ptr<SpriteSheet> s(load(d)); }), 0);
}

TEST_F(SheetLoaderJSONTest, ListsStreamsAndExistingSheets) {
    bundle.write("art/one.png", "png");
    bundle.write("art/two.png", "png");
    // Each element of "spriteSheets" is a full sheet document with its own "meta" and image.
    bundle.write("art/list.json", R"({"spriteSheets": [)" + sheetDocument("Sheetwright", "one.png", FRAMES) +
                                      ", " + sheetDocument("Sheetwright", "two.png", "[]") + "]}");
    const std::vector<lang::Ptr<SpriteSheet>> list = loader->loadSheets(context.ptr(), "art/list.json");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getSprites().size(), 3u);
    // Images load in the order of the list, with names relative to the list's own path.
    EXPECT_EQ(context->loadedImages, (std::vector<std::string>{"art/one.png", "art/two.png"}));

    // One document without a list is one sheet.
    bundle.write("art/single.json", sheetDocument("Sheetwright", "one.png", FRAMES));
    EXPECT_EQ(loader->loadSheets(context.ptr(), "art/single.json").size(), 1u);

    // From a stream the image comes from its own stream and "meta"."image" is not read.
    const std::string noImage = R"({"meta": {"app": "Sheetwright"}, "frames": )" + std::string(FRAMES) + "}";
    // The image stream's name, "i.png", is what the context records below, with no "art/" in
    // front.
    io::MemoryAliasInputStream sheetStream(noImage.data(), noImage.size(), "s.json"),
        image("png", 3, "i.png");
    lang::Ptr<SpriteSheet> streamed(loader->loadSheet(context.ptr(), &sheetStream, &image));
    EXPECT_EQ(context->loadedImages.back(), "i.png");
    EXPECT_EQ(streamed->getSprites().size(), 3u);

    // Into an existing sheet, keeping its image.
    bundle.write("art/more.json", noImage);
    lang::Ptr<SpriteSheet> existing(new SpriteSheet(new RecordingImage(context.ptr())));
    gr::Image* before = existing->getImage();
    // The document has no "image" key, which loading by path through loadSheet would demand. Here
    // the sheet already has its image, so the sprites are simply added to it.
    loader->loadSprites("art/more.json", existing.ptr());
    EXPECT_EQ(existing->getImage(), before);
    EXPECT_EQ(existing->getSprites().size(), 3u);
}

// The image name comes from the file and opens in the bundle only.
TEST_F(SheetLoaderJSONTest, ImageNameLeavingTheBundleIsRefused) {
    // The name is joined to the document's directory before the check: "art/../../etc/x.png" loses
    // "art" to the first "..", which leaves the "../etc/x.png" of the message.
    const std::string message = test::thrown(
        [&] { lang::Ptr<SpriteSheet> s(load(sheetDocument("Sheetwright", "../../etc/x.png", "[]"))); });
    // rfind with position 0 tests for a prefix; the rest of the message is left out of the
    // comparison.
    EXPECT_EQ(message.rfind("Path ../etc/x.png leads outside of", 0), 0u) << message;
}

TEST_F(SheetLoaderJSONTest, CompositeSets) {
    lang::Ptr<SpriteSheet> plants(new SpriteSheet(new RecordingImage(context.ptr())));
    for (const char* name : {"p1", "p2", "p3"})
        plants->createSprite(name, 0, 0, 4, 4, 0, 0, 0);
    // The key must equal the "sheet" of compositeDocument, or p1 to p3 could not be found.
    sheets["plants"] = plants;
    // Must exist before the load, which is when the warning about the missing sprite is logged.
    test::LogCapture log;
    // tree has both lists, and "items" wins: four items less the missing one give 3 entries, and
    // the p1 under "sprites" adds none. bush has no "items", so its "sprites" list is read.
    lang::Ptr<CompoSpriteSet> set(loadSet(compositeDocument("Sheetwright", R"([
        {"name": "tree", "items": [
            {"name": "p1", "x": 1.5, "y": 2, "scale": 2, "angle": 180},
            {"name": "p2", "x": 0, "y": 0, "scale": [2, 3], "flip": [-1, 1], "id": "7"},
            {"name": "gone", "x": 0, "y": 0},
            {"name": "p3", "x": 0, "y": 0}],
         "sprites": [{"name": "p1", "x": 0, "y": 0}]},
        {"name": "bush", "sprites": [{"name": "p3", "x": 0, "y": 0}]}
    ])")));
    ASSERT_NE(set, nullptr);
    // A sprite that the sheet lacks is logged and skipped; the rest of the composite still loads.
    EXPECT_EQ(log.messages, std::vector<std::string>{"Could not find sprite gone"});
    const CompoSprite& tree = *set->getCompoSprites().at("tree");
    // Added from the last listed to the first, so p1 is drawn last.
    ASSERT_EQ(tree.getEntryCount(), 3);
    EXPECT_EQ(tree.getEntry(0)->key, "p3");
    // An "id" is appended to the sprite's name after "#", so the entry's key differs from the
    // plain name.
    EXPECT_EQ(tree.getEntry(1)->key, "p2#7");
    EXPECT_EQ(tree.getEntry(2)->key, "p1");
    const CompoSprite::Entry& p1 = *tree.getEntry(2);
    // A single "scale" number sets both axes, and a missing "flip" leaves 1.
    EXPECT_EQ((std::vector<float>{p1.x, p1.y, p1.scaleX, p1.scaleY, p1.flipX}),
              (std::vector<float>{1.5f, 2, 2, 2, 1}));
    // The file gives degrees and the entry holds radians: 180 becomes pi.
    EXPECT_NEAR(p1.angle, 3.1415927, 1e-6);
    const CompoSprite::Entry& p2 = *tree.getEntry(1);
    EXPECT_EQ((std::vector<float>{p2.scaleX, p2.scaleY, p2.flipX, p2.flipY}),
              (std::vector<float>{2, 3, -1, 1}));
    EXPECT_EQ(set->getCompoSprites().at("bush")->getEntryCount(), 1);

    // "compos" serves when there is no "compo"; with neither there is no set.
    lang::Ptr<CompoSpriteSet> other(
        loadSet(R"({"meta": {"app": "Adobe"}, "compos": [{"name": "c", "items": []}]})"));
    EXPECT_EQ(other->getCompoSprites().size(), 1u);
    EXPECT_EQ(loadSet(R"({"meta": {"app": "Adobe"}})"), nullptr);
    EXPECT_EQ(
        test::thrown([&] {
            // "scale" may be a number or an array. A string is neither, and the message names the
            // array as the expected type.
            loadSet(
                R"({"meta": {"app": "Adobe"}, "compo": [{"name": "c", "items": [{"name": "p1", "x": 0, "y": 0, "scale": "big"}]}]})");
        }),
        "Expected type: Array, got: String");
}

TEST_F(SheetLoaderJSONTest, CompositeIndex) {
    // The name "b" appears twice and "a" has both lists, to show which one is kept. The items have
    // no "x" or "y", since the index copies them without building entries.
    bundle.write("c.json", compositeDocument("Adobe", R"([
        {"name": "b", "sprites": [{"name": "p1"}]},
        {"name": "a", "items": [{"name": "p2"}], "sprites": []},
        {"name": "b", "items": [{"name": "p3"}]}])"));
    std::unique_ptr<util::JSON> index(loader->readCompositeIndex("c.json"));
    ASSERT_NE(index, nullptr);
    // The later "b" replaces the earlier one, so p3 stays and p1 is gone. "name" becomes the key,
    // "sheet" is copied from "meta" into each composite, and the keys come out sorted.
    EXPECT_EQ(index->toString(), R"({"a":{"items":[{"name":"p2"}],"sheet":"plants"},)"
                                 R"("b":{"items":[{"name":"p3"}],"sheet":"plants"}})");
    bundle.write("none.json", R"({"meta": {"app": "Adobe", "sheet": "s"}})");
    EXPECT_EQ(loader->readCompositeIndex("none.json"), nullptr);
    bundle.write("nosheet.json", R"({"meta": {"app": "Adobe"}, "compo": []})");
    // "sheet" is required even when the list is empty, whereas a document with no list gives null.
    EXPECT_EQ(test::thrown([&] { loader->readCompositeIndex("nosheet.json"); }), "Key \"sheet\" not found");
}

// The decode settings: decrypted with the key, then the first entry of the archive.
TEST_F(SheetLoaderJSONTest, EncryptedAndZippedSheet) {
    const std::vector<uint8_t> key(16, 0x5A);
    bundle.write("art/x.png", "png");
    // The second entry is no JSON document, so reading it in place of the first would fail.
    const std::vector<uint8_t> zip =
        kestra_test::makeZip({{"sheet.json", sheetDocument("Sheetwright", "x.png", FRAMES)}, {"other", "x"}});
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> sealed;
    // The archive is packed first and encrypted second; the loader undoes the two steps in
    // reverse.
    cipher.encrypt(zip, sealed);
    bundle.write("art/sheet.dat", std::string(sealed.begin(), sealed.end()));

    lang::Ptr<DecodingLoader> own(new DecodingLoader(key, true));
    lang::Ptr<SpriteSheet> sheet(own->loadDecoded(context.ptr(), "art/sheet.dat"));
    EXPECT_EQ(sheet->getSprites().size(), 3u);

    // Through the shared settings as the application installs them.
    SheetLoader::setSharedKey(key);
    SheetLoader::setSharedArchive(true);
    lang::Ptr<DecodingLoader> shared(new DecodingLoader);
    EXPECT_EQ(
        lang::Ptr<SpriteSheet>(shared->loadDecoded(context.ptr(), "art/sheet.dat"))->getSprites().size(), 3u);
    // The shared settings are static and outlive this test, so they are cleared for loaders made
    // later.
    SheetLoader::setSharedKey({});
    SheetLoader::setSharedArchive(false);

    // A fill that does not decrypt is an error.
    sealed.back() ^= 0x55;
    // The changed byte lies in the last cipher block, the one that holds the PKCS7 fill.
    bundle.write("art/bad.dat", std::string(sealed.begin(), sealed.end()));
    EXPECT_EQ(test::thrown([&] { own->loadDecoded(context.ptr(), "art/bad.dat"); }),
              "Decrypting resource " + bundle.root() + "/art/bad.dat failed");
}

} // namespace
} // namespace game
