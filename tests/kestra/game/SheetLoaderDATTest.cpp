/*
 * Tests the reader of chunked sheet and composite files on byte strings assembled in memory.
 * Helper functions write chunk bodies, container adds tag and length, and the fixture passes the
 * result to the loader either as a bundle file or as a named stream. One test pins the helpers to
 * bytes written out by hand, since the others are worth no more than the writers they use.
 * Composite tests also need sheets registered in the fixture's map beforehand, because parts refer
 * to sprites by name.
 */
#include "game/SheetLoaderDAT.h"
#include "GameTestSupport.h"
#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"
#include "io/ByteArrayInputStream.h"
#include "io/IOException.h"
#include "io/MemoryAliasInputStream.h"

#include <cmath>

namespace game {
namespace {

using gr::test::RecordingContext;
using gr::test::RecordingImage;
using test::container;
using test::spriteChunk;
using test::Writer;

// A part names its sprite without saying which sheet holds it. Offsets are written as signed
// 16-bit numbers, so they may be negative.
struct Part {
    std::string sprite;
    int x, y;
};
struct Composite {
    std::string name;
    std::vector<Part> parts;
};

// A "COMP" body of the chunked layout; version 2 adds extra records per composite.
std::string compositeChunk(int version, const std::vector<Composite>& composites) {
    // Strings carry their own length and each list is preceded by its count, so a reader has to
    // consume every field in order to find the next composite.
    Writer w;
    w.i16(version).i16(int(composites.size()));
    for (const Composite& c : composites) {
        w.str(c.name).i16(int(c.parts.size()));
        for (const Part& p : c.parts)
            w.str(p.sprite).i16(p.x).i16(p.y);
        // This tail follows each composite's parts. A reader that did not step over it would take
        // it for the next composite's name.
        if (version == 2) w.i16(1).str("extra").i16(1).i16(2);
    }
    return w.bytes;
}

// The older layout gives a part an id besides its sprite name, so one sprite can occur several
// times in a composite, and it stores the angle in degrees.
struct FullPart {
    std::string sprite, id;
    int x, y;
    float scaleX, scaleY, degrees;
    bool flipX, flipY;
};

// A "COMP" body of the older layout, one composite.
std::string olderCompositeChunk(int version, const std::string& name, const std::vector<FullPart>& parts) {
    Writer w;
    w.i16(version).i16(1).str(name).i16(int(parts.size()));
    for (const FullPart& p : parts)
        w.str(p.sprite)
            .str(p.id)
            .i16(p.x)
            .i16(p.y)
            .f32(p.scaleX)
            .f32(p.scaleY)
            .f32(p.degrees)
            .boolean(p.flipX)
            .boolean(p.flipY);
    return w.bytes;
}

class SheetLoaderDATTest : public ::testing::Test {
protected:
    // Each call overwrites the same file, so the sheet always lies in "sheets/" and its image is
    // looked for there. The caller owns the returned sheet.
    SpriteSheet* load(const std::string& bytes) {
        bundle.write("sheets/hero.dat", bytes);
        return loader->loadSheet(context.ptr(), "sheets/hero.dat");
    }
    CompoSpriteSet* loadSet(const std::string& bytes) {
        // The name given to the stream is the one that error messages quote, which is why the
        // expected texts below say set.dat.
        io::MemoryAliasInputStream stream(bytes.data(), bytes.size(), "set.dat");
        return loader->loadCompositeSet(&stream, sheets);
    }
    // A sheet with an image holding the named sprites, 4 x 4 each.
    lang::Ptr<SpriteSheet> sheetWith(std::initializer_list<const char*> names) {
        // With an image 64 pixels wide and high, the sprites have something to refer to, and the
        // tests can check that this image is kept.
        lang::Ptr<SpriteSheet> sheet(new SpriteSheet(new RecordingImage(context.ptr(), 64, 64)));
        for (const char* name : names)
            sheet->createSprite(name, 0, 0, 4, 4, 2, 2, 0);
        return sheet;
    }

    test::Bundle bundle;
    lang::Ptr<RecordingContext> context{new RecordingContext};
    lang::Ptr<SheetLoaderDAT> loader{new SheetLoaderDAT};
    SheetLoader::SheetMap sheets;
};

// The writers agree with a file put together by hand.
TEST_F(SheetLoaderDATTest, WriterMatchesAHandMadeFile) {
    // Numbers are big-endian. The chunk body has 2 + 2 + 5 + 2 + 3 + 12 = 26 (0x1A) bytes, its tag
    // and size add 8 to make 34 (0x22), and the container's own 8 make 42. That length is passed
    // explicitly because the text holds zero bytes, the first of which would otherwise end the
    // string.
    const std::string byHand("VO3Z\0\0\0\x22"
                             "SPRT\0\0\0\x1A"
                             "\0\x01\0\x05"
                             "a.png\0\x01\0\x01s\0\x01\0\x02\0\x03\0\x04\0\x01\0\x02",
                             42);
    EXPECT_EQ(container(Writer().chunk("SPRT", spriteChunk(1, "a.png", {{"s", 1, 2, 3, 4, 1, 2}})).bytes),
              byHand);
    // The literal is split before "c" because \x01c would be read as a single hex escape. The body
    // is 2 + 2 + 3 + 2 + 3 + 2 + 2 = 16 (0x10) bytes, and -2 appears in two's complement as FF FE.
    const std::string compByHand("COMP\0\0\0\x10\0\x01\0\x01\0\x01"
                                 "c\0\x01\0\x01s\0\x05\xFF\xFE",
                                 24);
    EXPECT_EQ(Writer().chunk("COMP", compositeChunk(1, {{"c", {{"s", 5, -2}}}})).bytes, compByHand);
    // Just the body, without tag and size: 9 bytes up to the part count, 6 for the two strings, 4
    // for the offsets, 12 for three floats and 2 for the flags make 33.
    const std::string olderByHand("\0\x01\0\x01\0\x01"
                                  "c\0\x01\0\x01s\0\x01"
                                  "2\0\x01\xFF\xFF\x3F\x80\0\0\x40\0\0\0\x42\xB4\0\0\x01\0",
                                  33);
    EXPECT_EQ(olderCompositeChunk(1, "c", {{"s", "2", 1, -1, 1.0f, 2.0f, 90.0f, true, false}}), olderByHand);
}

// The sheet stores a bare image name, and the loader joins it to the directory of the sheet file.
TEST_F(SheetLoaderDATTest, LoadsSpritesAndTheImageBesideTheSheet) {
    bundle.write("sheets/hero.png", "png");
    lang::Ptr<SpriteSheet> sheet(load(
        container(Writer()
                      .chunk("SPRT", spriteChunk(1, "hero.png",
                                                 {{"run", 0, 0, 16, 8, 8, 8}, {"jump", 16, 0, 8, 8, 4, 7}}))
                      .bytes)));
    EXPECT_EQ(context->loadedImages, std::vector<std::string>{"sheets/hero.png"});
    EXPECT_EQ(sheet->getImageName(), "sheets/hero.png");
    ASSERT_NE(sheet->getImage(), nullptr);
    ASSERT_EQ(sheet->getSprites().size(), 2u);
    const Sprite* jump = sheet->getSprite("jump");
    EXPECT_EQ((std::vector<int>{jump->getX(), jump->getY(), jump->getWidth(), jump->getHeight(),
                                jump->getPivotX(), jump->getPivotY()}),
              (std::vector<int>{16, 0, 8, 8, 4, 7}));
    // Texture coordinates are fractions of the image size: x = 16 in an image 64 wide gives 0.25.
    EXPECT_EQ(jump->getTexCoords()[0], 0.25f);
}

// The chunk walk: versions it does not read and unknown chunks are skipped by their size, every
// chunk of its kind is read in order, and the header length may undercount but not overcount.
TEST_F(SheetLoaderDATTest, ChunkWalk) {
    // The version 2 chunk is well formed apart from its number, so its sprite could turn up if the
    // version were not checked.
    const std::string chunks = Writer()
                                   .chunk("SPRT", spriteChunk(2, "v2.png", {{"skipped", 0, 0, 1, 1, 0, 0}}))
                                   .chunk("SPRT", spriteChunk(1, "first.png", {{"a", 0, 0, 1, 1, 0, 0}}))
                                   .chunk("JUNK", "whatever is in here")
                                   .chunk("SPRT", spriteChunk(1, "last.png", {{"b", 0, 0, 1, 1, 0, 0}}))
                                   .bytes;
    // No v2.png is written, as the skipped chunk must not cause its image to be loaded. x.png
    // serves the last case of this test.
    bundle.write("sheets/first.png", "png");
    bundle.write("sheets/last.png", "png");
    bundle.write("sheets/x.png", "png");
    // The header claims 20 bytes too few, which puts its end inside the last chunk. That "b" is
    // still loaded shows that the walk does not stop there.
    lang::Ptr<SpriteSheet> sheet(load(container(chunks, "VO3Z", -20)));
    EXPECT_EQ(sheet->getSprites().size(), 2u);
    EXPECT_EQ(sheet->getSprite("skipped"), nullptr);
    EXPECT_NE(sheet->getSprite("a"), nullptr);
    EXPECT_NE(sheet->getSprite("b"), nullptr);
    // Sprites of several chunks add up, but the image does not: each chunk read loads its own, and
    // the last one stays.
    EXPECT_EQ(sheet->getImageName(), "sheets/last.png");
    EXPECT_EQ(context->loadedImages, (std::vector<std::string>{"sheets/first.png", "sheets/last.png"}));

    // One byte more than the file holds is enough to be refused.
    EXPECT_EQ(test::thrown([&] { load(container(chunks, "VO3Z", 1)); }),
              "Malformed VO3Z file: " + bundle.root() + "/sheets/hero.dat");
    // A chunk claiming more than the file holds ends the walk.
    lang::Ptr<SpriteSheet> cut(load(container(Writer().chunk("SPRT", spriteChunk(1, "x.png", {})).bytes +
                                              Writer().raw("JUNK").i32(1000).raw("abc").bytes)));
    // The container's own length is right here; it is the inner chunk that claims 1000 bytes and
    // has 3. It is dropped without an error, and the chunk before it has no sprites to show.
    EXPECT_TRUE(cut->getSprites().empty());
}

TEST_F(SheetLoaderDATTest, FileWithoutTheMagicIsAnEmptySheet) {
    // Nothing at all, less than a full tag, and a full but different tag. None of them throws,
    // whereas a composite set with such a start is an error.
    for (const std::string& bytes : {std::string(), std::string("VO"), std::string("PNG\x89 not a sheet")}) {
        lang::Ptr<SpriteSheet> sheet(load(bytes));
        EXPECT_TRUE(sheet->getSprites().empty());
        EXPECT_EQ(sheet->getImage(), nullptr);
    }
    EXPECT_TRUE(context->loadedImages.empty());
}

TEST_F(SheetLoaderDATTest, OtherEntryPoints) {
    // The image name stands in the file in all cases below; what varies by entry point is whether
    // it is used.
    const std::string file =
        container(Writer().chunk("SPRT", spriteChunk(1, "ignored.png", {{"a", 0, 0, 4, 4, 0, 0}})).bytes);
    bundle.write("s.dat", file);
    bundle.write("ignored.png", "png");
    const std::vector<lang::Ptr<SpriteSheet>> all = loader->loadSheets(context.ptr(), "s.dat");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0]->getSprite("a"), nullptr);

    // Into an existing sheet: its image is kept and the image name is not read.
    lang::Ptr<SpriteSheet> existing = sheetWith({"old"});
    gr::Image* image = existing->getImage();
    // Forgets the image load of the call above, so that the counts below cover just the calls that
    // follow.
    context->loadedImages.clear();
    loader->loadSprites("s.dat", existing.ptr());
    EXPECT_EQ(existing->getImage(), image);
    EXPECT_EQ(existing->getSprites().size(), 2u);
    EXPECT_TRUE(context->loadedImages.empty());

    // From streams: the image comes from its own stream, under that stream's name.
    io::ByteArrayInputStream sheetStream(file.data(), file.size());
    io::ByteArrayInputStream imageStream("png", 3);
    lang::Ptr<SpriteSheet> streamed(loader->loadSheet(context.ptr(), &sheetStream, &imageStream));
    EXPECT_EQ(context->loadedImages.size(), 1u);
    // The image stream was created without a name, and the name in the sheet file is not used in
    // its place.
    EXPECT_EQ(streamed->getImageName(), "");
    EXPECT_NE(streamed->getSprite("a"), nullptr);
    EXPECT_EQ(loader->readCompositeIndex("s.dat"), nullptr);

    // Without a context only the image's name is set.
    lang::Ptr<SpriteSheet> named(loader->loadSheet(nullptr, "s.dat"));
    EXPECT_EQ(named->getImageName(), "ignored.png");
    EXPECT_EQ(named->getImage(), nullptr);
}

// Image names come from the file and open in the bundle only.
TEST_F(SheetLoaderDATTest, ImageNameLeavingTheBundleIsRefused) {
    // Seen from "sheets/", the first ".." cancels that directory and the second leaves the bundle,
    // so the message speaks of "../secret.png".
    const std::string file = container(Writer().chunk("SPRT", spriteChunk(1, "../../secret.png", {})).bytes);
    // rfind with position 0 tests for a prefix; the rest of the message is left open. The load is
    // repeated after << to show the actual message if the check fails.
    EXPECT_EQ(test::thrown([&] { load(file); }).rfind("Path ../secret.png leads outside of", 0), 0u)
        << test::thrown([&] { load(file); });
    EXPECT_TRUE(context->loadedImages.empty());
}

TEST_F(SheetLoaderDATTest, CompositeSets) {
    // "b" is entered before "a" so that the lookup of "leaf" can tell order by name from order of
    // insertion.
    sheets["b"] = sheetWith({"leaf", "stem"});
    sheets["a"] = sheetWith({"leaf"});
    const std::string chunks =
        Writer()
            .chunk("COMP", compositeChunk(1, {{"tree", {{"stem", 0, 0}, {"leaf", 0, -10}}}, {"empty", {}}}))
            .chunk("COMP", compositeChunk(3, {{"skipped", {{"stem", 0, 0}}}}))
            .chunk("COMP", compositeChunk(2, {{"bush", {{"leaf", 1, 2}}}}))
            .bytes;
    lang::Ptr<CompoSpriteSet> set(loadSet(container(chunks)));
    const CompoSpriteSet::CompoMap& compos = set->getCompoSprites();
    // Tree, empty and bush: composites from several chunks go into one set, one without parts is
    // kept, and the version 3 chunk is skipped.
    ASSERT_EQ(compos.size(), 3u);
    const CompoSprite& tree = *compos.at("tree");
    ASSERT_EQ(tree.getEntryCount(), 2);
    EXPECT_EQ(tree.getEntry(0)->sprite, sheets["b"]->getSprite("stem"));
    // Found in both sheets: the one whose name sorts first.
    EXPECT_EQ(tree.getEntry(1)->sprite, sheets["a"]->getSprite("leaf"));
    EXPECT_EQ(tree.getEntry(1)->y, -10);
    EXPECT_EQ(compos.at("empty")->getEntryCount(), 0);
    EXPECT_EQ(compos.at("bush")->getEntry(0)->x, 1);
}

// The tag VLTR selects the older layout. Its version numbers follow other rules: 0 is skipped,
// while 7 is read.
TEST_F(SheetLoaderDATTest, OlderCompositeFile) {
    sheets["a"] = sheetWith({"leaf"});
    const std::string chunks =
        Writer()
            .chunk("COMP", olderCompositeChunk(0, "skipped", {}))
            .chunk("COMP",
                   olderCompositeChunk(7, "tree", {{"leaf", "2", 3, 4, 0.5f, 2.0f, 90.0f, true, false}}))
            .bytes;
    lang::Ptr<CompoSpriteSet> set(loadSet(container(chunks, "VLTR")));
    ASSERT_EQ(set->getCompoSprites().size(), 1u);
    // Entries are keyed by sprite name, "#" and id, so the part of "leaf" with id "2" is found as
    // "leaf#2".
    const CompoSprite::Entry* e = set->getCompoSprites().at("tree")->getSpriteEntry("leaf#2");
    ASSERT_NE(e, nullptr);
    // Flags become factors: flipped is -1, not flipped is 1.
    EXPECT_EQ((std::vector<float>{e->x, e->y, e->scaleX, e->scaleY, e->flipX, e->flipY}),
              (std::vector<float>{3, 4, 0.5f, 2, -1, 1}));
    // The file's 90 degrees arrive as pi / 2 radians; the tolerance allows for float precision.
    EXPECT_NEAR(e->angle, 1.5707963, 1e-6);
}

TEST_F(SheetLoaderDATTest, CompositeErrors) {
    sheets["a"] = sheetWith({"leaf"});
    // A valid composite comes first, so the error must end the whole load even after something has
    // been read.
    const std::string missing =
        container(Writer()
                      .chunk("COMP", compositeChunk(1, {{"ok", {{"leaf", 0, 0}}}, {"bad", {{"root", 0, 0}}}}))
                      .bytes);
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The cut case needs both its numbers. The file is 36 bytes long and cutting it to 30 ends it
    // within "leaf". The header's 28 lowered by 10 is 18, less than the 22 bytes left after the
    // header, so the length check passes and the read itself runs out. The last case gives -1 as
    // the length of a composite's name.
    const Case cases[] = {
        {missing, "Sprite \"root\" not loaded while loading set.dat"},
        {"RIFF....", "Malformed Composite Sprite file: set.dat"},
        {"", "Malformed Composite Sprite file: set.dat"},
        {container("", "VO3Z", 1), "Malformed VO3Z file: set.dat"},
        {container("", "VLTR", 1), "Malformed Composprite file: set.dat"},
        {container(Writer().chunk("COMP", compositeChunk(1, {{"ok", {{"leaf", 0, 0}}}})).bytes, "VO3Z", -10)
             .substr(0, 30),
         "Unexpected end of file in set.dat."},
        {container(Writer().chunk("COMP", Writer().i16(1).i16(1).i16(-1).bytes).bytes),
         "Invalid UTF-8 data in set.dat."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The Ptr takes the set so that it is released should a case load after all.
        EXPECT_EQ(test::thrown([&] { lang::Ptr<CompoSpriteSet> set(loadSet(c.bytes)); }), c.message);
    }
    // Read by path, messages name the file.
    bundle.write("c.dat", missing);
    EXPECT_EQ(test::thrown([&] { loader->loadCompositeSetFile("c.dat", sheets); }),
              "Sprite \"root\" not loaded while loading " + bundle.root() + "/c.dat");
}

// Cut and damaged files either load or throw; never anything worse under the sanitisers.
TEST_F(SheetLoaderDATTest, DamagedFiles) {
    // Both sprites the composites use are present, so the undamaged file would load and failures
    // stem from the damage.
    sheets["a"] = sheetWith({"leaf", "stem"});
    const std::string sheetFile = container(
        Writer()
            .chunk("SPRT", spriteChunk(1, "x.png", {{"a", 1, 2, 3, 4, 5, 6}, {"b", 7, 8, 9, 10, 11, 12}}))
            .bytes);
    // feedDamaged returns how many variants threw. A count of 0 would mean that the damage never
    // reached a check in the loader, and the test would prove nothing.
    const int sheetFailures = test::feedDamaged(sheetFile, [&](const std::string& bytes) {
        io::ByteArrayInputStream in(bytes.data(), bytes.size()), image("", 0);
        lang::Ptr<SpriteSheet> sheet(loader->loadSheet(context.ptr(), &in, &image));
    });
    EXPECT_GT(sheetFailures, 0);
    for (const char* magic : {"VO3Z", "VLTR"}) {
        // Each tag needs a body in its own layout, otherwise reading would fail early and leave
        // the rest of the parser untested. The tag is turned into a string to compare its text,
        // not the pointer.
        const std::string chunk =
            std::string(magic) == "VO3Z"
                ? compositeChunk(2, {{"c", {{"leaf", 1, 2}, {"stem", 3, 4}}}})
                : olderCompositeChunk(1, "c", {{"leaf", "1", 1, 2, 1, 1, 45, false, true}});
        const int failures =
            test::feedDamaged(container(Writer().chunk("COMP", chunk).bytes, magic),
                              [&](const std::string& bytes) { lang::Ptr<CompoSpriteSet> s(loadSet(bytes)); });
        EXPECT_GT(failures, 0) << magic;
    }
}

} // namespace
} // namespace game
