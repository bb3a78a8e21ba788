/*
 * Checks where data files are looked up and how they are decoded, using real files in a temporary
 * bundle root and packs held in memory. Each test fills some of the three places (cloud folders,
 * segments, bundle) through its DataRoots member and reads back by name. openDataFile gives the
 * stored bytes as they are, while readDataFile also decrypts and unpacks, as does loadJSONDataFile
 * when its flag is false. Folders, segments and key are process-wide, so each test relies on
 * DataRoots having reset them when the fixture was made.
 */
#include "DataFixture.h"

#include "io/IOException.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

namespace common_test {
namespace {

class DataFilesTest : public ::testing::Test {
protected:
    // Drains the stream of openDataFile without decoding, so tests that use it write plain text.
    std::string readText(const std::string& name) {
        return io::InputStream::readAllAsString(*openDataFile(name));
    }

    DataRoots data;
};

TEST_F(DataFilesTest, CloudFoldersInPackOrderThenSegmentsThenBundle) {
    EXPECT_FALSE(hasCloudDataDir("b"));
    data.write("f.txt", "bundle");
    EXPECT_EQ(readText("f.txt"), "bundle");

    // The bundle copy stays in place, so reading "segment" shows precedence and not just a
    // fallback.
    data.segments->files["f.txt"] = bytesOf("segment");
    EXPECT_EQ(readText("f.txt"), "segment");
    EXPECT_EQ(readText("/f.txt"), "segment") << "a leading / is dropped by the segments";

    // Folders are joined to the name without a separator; the pack name decides, not the order of
    // registration.
    addCloudDataDir("b", "data_cloud/b");
    // Pack "b" was registered first and without a trailing slash; "a" has one. Both forms must
    // reach the files inside their folder.
    addCloudDataDir("a", "data_cloud/a/");
    EXPECT_TRUE(hasCloudDataDir("b"));
    // Folder "a" holds no f.txt yet, so the search has to pass over it and go on to "b".
    data.write("data_cloud/b/f.txt", "pack b");
    EXPECT_EQ(readText("f.txt"), "pack b");
    data.write("data_cloud/a/f.txt", "pack a");
    EXPECT_EQ(readText("f.txt"), "pack a");

    // Registering a pack again replaces its folder.
    addCloudDataDir("a", "data_cloud/elsewhere");
    // data_cloud/a/f.txt is still on disk but its folder is no longer registered, and the new
    // folder is empty, so "b" answers.
    EXPECT_EQ(readText("f.txt"), "pack b");
}

TEST_F(DataFilesTest, ExistenceSearchesTheSamePlacesAsOpening) {
    addCloudDataDir("p", "data_cloud/p");
    // Each name exists in exactly one place, so a hit proves that this place was searched.
    data.write("data_cloud/p/only-cloud.json", "{}");
    data.segments->files["only-segment.json"] = bytesOf("{}");
    data.write("only-bundle.json", "{}");
    for (const char* name : {"only-cloud.json", "only-segment.json", "only-bundle.json"}) {
        EXPECT_TRUE(dataFileExists(name)) << name;
        EXPECT_EQ(readText(name), "{}") << name;
    }
    EXPECT_FALSE(dataFileExists("missing.json"));
    EXPECT_THROW(openDataFile("missing.json"), io::IOException);
    // fileExists takes a bundle-relative or a full path and does not look into the segments,
    // unlike dataFileExists.
    EXPECT_TRUE(fileExists("only-bundle.json"));
    EXPECT_TRUE(fileExists(data.root + "only-bundle.json"));
    EXPECT_FALSE(fileExists("only-segment.json"));
}

TEST_F(DataFilesTest, NamesAboveTheDataRootAreRefused) {
    data.write("images/sheet.json", "inside");
    // Only images/sheet.json was written, so images/hd does not exist on disk; the ".." has to be
    // resolved in the name itself before the file is opened.
    EXPECT_EQ(readText("images/hd/../sheet.json"), "inside");
    addCloudDataDir("p", "data_cloud/p");
    // The second name goes one folder down and two up, ending one level above the root. Asking for
    // existence throws as well, instead of answering false.
    for (const char* name : {"../outside.json", "images/../../outside.json"}) {
        EXPECT_THROW(openDataFile(name), io::IOException) << name;
        EXPECT_THROW(dataFileExists(name), io::IOException) << name;
    }
}

TEST_F(DataFilesTest, EncodedFilesGiveTheirFirstEntry) {
    data.write("zip.dat", encodeEntries({{"first.json", "one"}, {"second.json", "two"}}));
    EXPECT_EQ(textOf(readDataFile("zip.dat")), "one");
    // "b.json" is listed before "a.json", so the result follows the order in the archive and not
    // the sorted names.
    data.write("7z.dat", encrypt(make7z({{"b.json", "seven"}, {"a.json", "other"}})));
    EXPECT_EQ(textOf(readDataFile("7z.dat")), "seven");

    // A long run of one character packs very small, so the output size cannot be guessed from the
    // archive size.
    const std::string big(300000, 'x');
    data.writeEncoded("big.dat", big);
    EXPECT_EQ(readDataFile("big.dat").size(), big.size());

    Bytes plain;
    decryptData(encrypt(bytesOf("abc")), plain);
    EXPECT_EQ(textOf(plain), "abc");
    const Bytes zip = kestra_test::makeZip({{"x", "unzipped"}});
    io::ByteArrayInputStream zipStream(zip);
    // The same vector still holds "abc"; the result must replace it, not be appended to it.
    unzipData(&zipStream, plain);
    EXPECT_EQ(textOf(plain), "unzipped");
}

TEST_F(DataFilesTest, JSONDataFilesPlainAndEncoded) {
    const Bytes plainJSON = bytesOf(R"({"a": [1, 2]})");
    io::ByteArrayInputStream plain(plainJSON);
    EXPECT_EQ(loadJSONDataFile(&plain, true)->at("a").at(1).getInt(), 2);

    const Bytes encoded = encode(R"({"b": "x"})");
    io::ByteArrayInputStream stream(encoded);
    const std::shared_ptr<util::JSON> value = loadJSONDataFile(&stream, false);
    EXPECT_EQ(value->at("b").getString(), "x");

    // Plain JSON read as encoded fails as a decryption, not as a misleading archive error.
    io::ByteArrayInputStream notEncoded(plainJSON);
    EXPECT_EQ(thrownText([&] { loadJSONDataFile(&notEncoded, false); }), "Failed to decrypt input data");
}

TEST_F(DataFilesTest, WrongKeyOrLengthFailsToDecrypt) {
    Bytes wrongKey = testKey();
    // One flipped bit leaves the key at a valid 32 bytes, so the refusal comes from the data and
    // not from the key length.
    wrongKey[0] ^= 1;
    Bytes unaligned = encode("{}");
    // Padded AES output is a multiple of 16 bytes; one byte less leaves a partial last block.
    unaligned.pop_back();
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {{"other key", encrypt(kestra_test::makeZip({{"x", "{}"}}), wrongKey)},
                 {"not whole blocks", unaligned},
                 {"empty", {}},
                 {"one byte", {0x42}}};
    for (const auto& c : cases) {
        data.write("f.dat", c.bytes);
        EXPECT_EQ(thrownText([] { readDataFile("f.dat"); }), "Failed to decrypt input data") << c.what;
        io::ByteArrayInputStream stream(c.bytes);
        EXPECT_EQ(thrownText([&] { loadJSONDataFile(&stream, false); }), "Failed to decrypt input data")
            << c.what;
    }
    // Five bytes is no AES key length (16, 24 or 32). The key stays set after this test until the
    // next DataRoots puts the test key back.
    setDataDecryptionKey(Bytes(5, 1));
    EXPECT_EQ(thrownText([] { readDataFile("f.dat"); }), "Failed to decrypt input data") << "short key";
}

TEST_F(DataFilesTest, AnEmptyEntryIsAnEmptyFileAndADamagedOneIsRefusedByName) {
    data.write("empty.dat", encrypt(kestra_test::makeZip({{"content", ""}})));
    EXPECT_TRUE(readDataFile("empty.dat").empty());
    // Stored data with a byte changed fails its checksum; compressed data wiped does not inflate.
    Bytes damaged = kestra_test::makeZip({{"content", "stored content"}}, 0);
    // A zip local header is 30 bytes, followed by the 7 characters of "content"; 3 more reach the
    // fourth data byte, the "r" of "stored".
    damaged[30 + 7 + 3] ^= 0xFF;
    Bytes cut = kestra_test::makeZip({{"content", std::string(400, 'q')}});
    // The end record is the last 22 bytes when there is no comment, and the directory offset
    // starts 6 bytes before the end. Its low two bytes are enough for an archive under 64 KiB.
    const size_t directory = cut[cut.size() - 6] | cut[cut.size() - 5] << 8;
    // Only the packed data is wiped. Header and directory survive, so the archive still opens and
    // it is the extraction that fails.
    for (size_t i = 30 + 7; i < directory; ++i)
        cut[i] = 0;
    for (const auto& [file, zip] : {std::pair{"damaged.dat", damaged}, {"wiped.dat", cut}}) {
        // A copy: clang 14 lets no lambda capture a structured binding.
        const std::string name = file;
        data.write(name, encrypt(zip));
        EXPECT_EQ(thrownText([&] { readDataFile(name); }),
                  std::string("Archive entry 0 of ") + name + " cannot be extracted");
    }
}

// Every damaged form gives an engine exception, never a crash.
TEST_F(DataFilesTest, TruncatedAndCorruptedFilesAreRefused) {
    const Bytes good =
        encodeEntries({{"content", R"({"frames": [1, 2, 3], "meta": {"app": "Sheetwright"}})"}});
    data.write("good.dat", good);
    std::vector<std::pair<std::string, Bytes>> cases;
    // Cuts at 16, 32 and size - 16 fall on cipher block boundaries, which a check for whole blocks
    // alone would let through.
    for (size_t keep : {size_t(16), size_t(32), good.size() / 2, good.size() - 16})
        cases.emplace_back("truncated to " + std::to_string(keep),
                           Bytes(good.begin(), good.begin() + long(keep)));
    for (size_t at : {size_t(0), size_t(20), good.size() / 2, good.size() - 20, good.size() - 1}) {
        Bytes flipped = good;
        flipped[at] ^= 0x5a;
        cases.emplace_back("flipped at " + std::to_string(at), flipped);
    }
    cases.emplace_back("no archive", encrypt(bytesOf("not an archive at all")));
    cases.emplace_back("empty zip", encrypt(kestra_test::makeZip({})));
    Bytes zip = kestra_test::makeZip({{"content", std::string(400, 'q')}});
    // Cut before encryption, so decryption succeeds and the archive reader is the one to meet the
    // missing end, where a zip keeps its directory.
    zip.resize(zip.size() / 2);
    cases.emplace_back("cut zip", encrypt(zip));
    cases.emplace_back("not JSON", encode("{\"frames\": [1, 2"));
    // A cut that only loses padding and archive trailer bytes may still read whole; what is read is
    // then the original.
    const std::string original = textOf(readDataFile("good.dat"));
    for (const auto& [what, bytes] : cases) {
        data.write("f.dat", bytes);
        io::ByteArrayInputStream stream(bytes);
        // Either outcome passes: the complete original or a lang::Exception. Another exception
        // type escapes and fails the test. The two readers have separate try blocks, so a refusal
        // by the first does not skip the second.
        try {
            EXPECT_EQ(loadJSONDataFile(&stream, false)->toString(), util::JSON::parse(original).toString())
                << what;
        } catch (const lang::Exception&) {
        }
        try {
            const std::string read = textOf(readDataFile("f.dat"));
            // This case is properly encoded and readDataFile does not parse, so it returns text
            // that differs from the original on purpose.
            if (what != "not JSON") {
                EXPECT_EQ(read, original) << what;
            }
        } catch (const lang::Exception&) {
        }
    }
}

} // namespace
} // namespace common_test
