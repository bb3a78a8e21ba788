/*
 * Checks how a catalog document is read and how the files it names are cached on disk. The reader
 * tests start from a valid document, spoil one part and look for an exception or for the part
 * being left out. The cache tests work on real folders and a local server, counting requests to
 * tell a download from a cached answer. A cache object remembers which names it has used, and
 * pruning depends on that, so some tests create a second object on the same folder.
 */
#include "ShelfFixture.h"

#include "io/IOException.h"
#include "net/HttpFileSystem.h"
#include "shelf/DiskCache.h"

namespace veltrashelf::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The addresses are just text to the reader, which does not download them, so the host need not
// exist.
util::JSON catalog(int products) {
    FixtureCatalog c;
    c.images.push_back({"http://h/ui.json", "http://h/ui.png"});
    c.fonts["count"] = {"http://h/d.dat", "http://h/d.png"};
    for (int i = 0; i < products; ++i)
        c.products.push_back(fixtureProduct("G" + std::to_string(i)));
    return c.document();
}

TEST(CatalogReaderTest, documentsThatAreNoCatalogAreRefused) {
    struct Case {
        const char* what;
        std::function<void(util::JSON&)> change;
    };
    // The numeric cases cover both ends. 1e308 and -1e300 are valid doubles but overflow a float,
    // and a billion rows is refused although it fits an int.
    const Case cases[] = {
        {"an array", [](util::JSON& d) { d = util::JSON(util::JSON::Array); }},
        {"no products", [](util::JSON& d) { d.erase("products"); }},
        {"products an object", [](util::JSON& d) { d["products"] = util::JSON(util::JSON::Object); }},
        {"no assets", [](util::JSON& d) { d.erase("assets"); }},
        {"images a string", [](util::JSON& d) { d["assets"]["images"] = "x"; }},
        {"fonts an array", [](util::JSON& d) { d["assets"]["fonts"] = util::JSON(util::JSON::Array); }},
        {"no columns", [](util::JSON& d) { d["common"]["iconsPerRow"] = 0; }},
        {"negative rows", [](util::JSON& d) { d["common"]["iconsPerColumn"] = -2; }},
        {"a billion rows", [](util::JSON& d) { d["common"]["iconsPerColumn"] = 1000000000; }},
        {"an instant slide", [](util::JSON& d) { d["common"]["transitionExpandTime"] = 0; }},
        {"a slide no float holds", [](util::JSON& d) { d["common"]["transitionCollapseTime"] = 1e308; }},
        {"no panel height", [](util::JSON& d) { d["common"]["backgroundHeightFactor"] = -0.5; }},
        {"no margin ratio", [](util::JSON& d) { d["common"]["backgroundTopBottomMarginRatio"] = 0; }},
        {"a spring beyond float", [](util::JSON& d) { d["common"]["pageSpringStrength"] = -1e300; }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh document. It needs one product, because without products the
        // files are not examined and the cases under "assets" would pass.
        util::JSON d = catalog(1);
        c.change(d);
        EXPECT_THROW(readCatalog(d), lang::Exception) << c.what;
    }
    // Every key of "common" is required, in its type.
    const util::JSON common = fixtureCommon();
    // Walking the fixture's own keys means that a key added there is checked here too.
    for (const util::JSON::Member& member : common.getObject()) {
        util::JSON missing = catalog(1), mistyped = catalog(1);
        missing["common"].erase(member.key);
        // Strings become a number and other values become the string "1", so a number written as
        // text is refused as well.
        mistyped["common"][member.key] =
            member.value.getType() == util::JSON::String ? util::JSON(1) : util::JSON("1");
        EXPECT_THROW(readCatalog(missing), lang::Exception) << member.key;
        EXPECT_THROW(readCatalog(mistyped), lang::Exception) << member.key;
    }
}

TEST(CatalogReaderTest, unreadableFileElementsAreLeftOutAndFilesAreReadOnlyForProducts) {
    // Three unreadable entries follow: a description that is a number, an image given as a bare
    // string, and a font without its two files. The good neighbours must survive.
    util::JSON d = catalog(1);
    util::JSON bad(util::JSON::Object);
    bad["desc"] = 3;
    bad["img"] = "http://h/x.png";
    d["assets"]["images"].getArray().push_back(bad);
    d["assets"]["images"].getArray().push_back(util::JSON("http://h/y.png"));
    d["assets"]["fonts"]["broken"] = "http://h/f.dat";
    const Catalog c = readCatalog(d);
    ASSERT_EQ(c.images.size(), 1u);
    // An image pair holds the description first and the picture second; a font pair holds the data
    // file first.
    EXPECT_EQ(c.images[0].second, "http://h/ui.png");
    EXPECT_EQ(c.fonts.size(), 1u);
    EXPECT_EQ(c.fonts.at("count").first, "http://h/d.dat");
    // Without products the files are not even looked at.
    util::JSON none = catalog(0);
    none.erase("assets");
    EXPECT_TRUE(readCatalog(none).products.empty());
}

TEST(CatalogReaderTest, tenThousandProductsAreReadInOrder) {
    const Catalog c = readCatalog(catalog(10000));
    ASSERT_EQ(c.products.size(), 10000u);
    EXPECT_EQ(c.products[9999].name, "G9999");
    EXPECT_EQ(c.products[9999].storeLinkId, "linkG9999");
    // Position and install state have plain starting values here, as reading a document does not
    // ask which products are installed.
    EXPECT_EQ(c.products[0].x, 0);
    EXPECT_EQ(c.products[0].installState, Product::NOT_INSTALLED);
    EXPECT_EQ(c.settings.iconsPerRow, 3);
    EXPECT_FLOAT_EQ(c.settings.transitionExpandTime, 0.4f);
}

TEST(CatalogReaderTest, dimmingColoursAreRgbaAfterTheHash) {
    struct Case {
        const char* text;
        uint32_t argb;
    };
    // The last byte of the text is alpha and moves to the front: "#FF000080" becomes 0x80FF0000.
    // Short text is read as one number, so "#80" is 0x00000080 and yields alpha 0x80 over black.
    // Reading stops at the first character that is no hex digit, and "#" alone gives 0. Text
    // without the hash gives opaque white.
    for (const Case c : {Case{"#00000080", 0x80000000u}, Case{"", 0xFFFFFFFFu}, Case{"00000080", 0xFFFFFFFFu},
                         Case{"#FF000080", 0x80FF0000u}, Case{"#ff8000ff", 0xFFFF8000u}, Case{"#80", 0x80000000u},
                         Case{"#11223344zz", 0x44112233u}, Case{"#", 0x00000000u}, Case{"#zz", 0x00000000u}})
        EXPECT_EQ(parseDimmingColor(c.text).toARGB(), c.argb) << c.text;
}

TEST(CatalogReaderTest, cacheKeysAreTheLastPartAndNeverLeaveTheFolder) {
    // The key is what follows the last slash, query included, so "ui.png?v=2" and "ui.png" are
    // separate entries. An empty part or a dot name would mean a folder and is refused.
    EXPECT_EQ(cacheKey("http://h/a/b/ui.png"), "ui.png");
    EXPECT_EQ(cacheKey("http://h/ui.png?v=2"), "ui.png?v=2");
    EXPECT_EQ(cacheKey("name"), "name");
    for (const char* uri : {"", "http://h/", "http://h/a/.", "http://h/a/..", "..", "."})
        EXPECT_THROW(cacheKey(uri), io::IOException) << uri;
}

class DiskCacheTest : public ShelfTest {};

TEST_F(DiskCacheTest, namesOutsideTheFolderAndOtherSchemesAreRefused) {
    // One file lies beside the cache folder and one inside it. The refused addresses below end in
    // these names, so a lookup by last part before the scheme check would find "passwd" and fail
    // to throw.
    writeFile(appData + "DiskCache/secret", "outside");
    writeFile(appData + "DiskCache/CrossPromotion/passwd", "cached");
    DiskCache cache("CrossPromotion");
    for (const char* name : {"", ".", "..", "../secret", "a/b"}) {
        EXPECT_FALSE(cache.open(name)) << name;
        // A new stream for each name, so that a store which reads before refusing cannot affect
        // the next one.
        io::ByteArrayInputStream bytes("x", 1);
        EXPECT_FALSE(cache.store(name, bytes)) << name;
    }
    for (const char* uri : {"file:///etc/passwd", "appdata:DiskCache/secret", "bundle:/x.png", "cache:x.png",
                            "/etc/passwd", "ftp://h/passwd", "passwd"})
        EXPECT_THROW(cache.fetch(uri), io::IOException) << uri;
    for (const char* uri : {"http://h/", "https://h/..", "http://h/."})
        EXPECT_THROW(cache.fetch(uri), io::IOException) << uri;
    // Had "../secret" been accepted by store, this file would now hold "x".
    EXPECT_EQ(readFile(appData + "DiskCache/secret"), "outside");
}

TEST_F(DiskCacheTest, fetchDownloadsOnceAndPruningRemovesWhatThisCacheDidNotUse) {
    net::HttpFileSystem::registerFileSystem();
    server.put("/a/ui.png", {1, 2, 3});
    {
        // The inner scope ends this cache object, so the one created below starts with no record
        // of used names.
        DiskCache cache("CrossPromotion");
        lang::Ptr<io::InputStream> got = cache.fetch(server.url("/a/ui.png"));
        ASSERT_TRUE(got);
        EXPECT_EQ(io::InputStream::readAll(*got), (Bytes{1, 2, 3}));
        // The other folder does not matter: both addresses have the key "ui.png", so the cached
        // file answers and the server sees no request for /b/.
        EXPECT_TRUE(cache.fetch(server.url("/b/ui.png")));
        EXPECT_EQ(server.hitsOf("/a/ui.png"), 1);
        EXPECT_EQ(server.hitsOf("/b/ui.png"), 0);
        // The failed download must also leave no empty file behind, which the last check of this
        // test looks for.
        EXPECT_THROW(cache.fetch(server.url("/missing.png")), std::exception);
    }
    writeFile(appData + "DiskCache/CrossPromotion/old.png", "old");
    writeFile(appData + "DiskCache/CrossPromotion/tree/deep/x", "x");
    DiskCache cache("CrossPromotion");
    // Opening the file marks it as used by this object. Without this call removeUnused would
    // delete it along with the others.
    EXPECT_TRUE(cache.open("ui.png"));
    cache.removeUnused();
    EXPECT_TRUE(exists(appData + "DiskCache/CrossPromotion/ui.png"));
    EXPECT_FALSE(exists(appData + "DiskCache/CrossPromotion/old.png"));
    // Pruning removes whole folder trees too, not just files directly in the cache folder.
    EXPECT_FALSE(exists(appData + "DiskCache/CrossPromotion/tree"));
    EXPECT_FALSE(exists(appData + "DiskCache/CrossPromotion/missing.png"));
}

// A first start has nothing cached: each miss is quiet, not a failed open.
TEST_F(DiskCacheTest, aFileNotCachedYetIsMissedWithoutAWord) {
    // The listener registers itself for its own lifetime, so it must be taken off the log before
    // the test's locals are gone.
    struct Warnings : lang::log::Listener {
        Warnings() { lang::log::addListener(this); }
        ~Warnings() override { lang::log::removeListener(this); }
        void onLog(const lang::log::Record& record) override {
            // More severe levels have lower numbers, so this keeps warnings and errors.
            if (record.level <= lang::log::WARNING) lines.push_back(record.message);
        }
        std::vector<std::string> lines;
    } warnings;
    DiskCache cache("CrossPromotion");
    EXPECT_FALSE(cache.open("catalog.json"));
    EXPECT_EQ(warnings.lines, std::vector<std::string>{});
}

TEST(StreamsEqualTest, comparesTheBytesLeftInChunks) {
    // New streams for each comparison, since comparing consumes the bytes.
    const auto equal = [](const Bytes& a, const Bytes& b) {
        io::ByteArrayInputStream x(a), y(b);
        return streamsEqual(x, y);
    };
    // With 30000 bytes differing just in the last one, the comparison has to run to the very end
    // to see it.
    Bytes big(30000, 7);
    Bytes bigEnd = big;
    bigEnd.back() = 8;
    Bytes mid(1000, 1);
    Bytes midOther = mid;
    midOther[500] = 2;
    EXPECT_TRUE(equal({}, {}));
    EXPECT_TRUE(equal({1, 2}, {1, 2}));
    // A stream that is a prefix of the other is not equal to it.
    EXPECT_FALSE(equal({1, 2}, {1, 2, 3}));
    EXPECT_FALSE(equal({1, 2}, {1, 3}));
    EXPECT_TRUE(equal(mid, mid));
    EXPECT_FALSE(equal(mid, midOther));
    EXPECT_TRUE(equal(big, big));
    EXPECT_FALSE(equal(big, bigEnd));
}

} // namespace
} // namespace veltrashelf::test
