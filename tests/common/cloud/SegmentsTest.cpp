/*
 * Installs packs and single files into temporary folders and checks what the segmented file system
 * then serves. A download is written under "assets_service/", installSegment compares it with its
 * MD5 and unpacks it into "cloud_fs/" under the segment's name, and lookups go through the one
 * SegmentedFileSystem to its InstalledSegments backing. restart() puts a new backing over the same
 * folders, so state that survives it must come from disk. Further tests cover the rules for paths
 * and names, the hash file's parser, an install on another thread, and installs killed halfway.
 */
#include "cloud/Assets/InstalledSegments.h"

#include "CoreTestSupport.h"
#include "DataPack.h"
#include "assets/DynamicHandler.h"
#include "cloud/Assets/InstallRecord.h"
#include "data/DataFiles.h"
#include "io/IOException.h"
#include "io/InputStream.h"
#include "kestra/io/TempRoots.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace {

using CloudAssets::FileSystemSegment;
using CloudAssets::InstalledSegments;
using CloudAssets::SegmentedFileSystem;
using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
using Texts = std::vector<std::string>;

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One key for packing and for reading: SetUp makes it the game's data key, and the pack helpers
// below encrypt with it.
const std::vector<uint8_t>& key() {
    static const std::vector<uint8_t> k(32, 0x42);
    return k;
}

// A null stream becomes a marker text, so a comparison fails with a readable message and nothing
// is dereferenced.
std::string text(const lang::Ptr<io::InputStream>& in) {
    return in ? io::InputStream::readAllAsString(*in) : "<null>";
}

// Fresh roots, the data key, and the segments as the segmented file system's backing.
class SegmentsTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        setDataDecryptionKey(key());
        // The load-list cache is static and would carry entries from one test to the next, so it
        // is emptied here and again in TearDown.
        DynamicHandler::clearLoadListCache();
        restart();
    }
    void TearDown() override {
        // The file system lets go of the backing before the fixture drops its own reference.
        SegmentedFileSystem::instance().setBacking(nullptr);
        segments.reset();
        DynamicHandler::clearLoadListCache();
        setDataDecryptionKey({});
        TempRoots::TearDown();
    }
    // A new backing over the same folders, as the next run makes it.
    void restart() {
        segments = std::make_shared<InstalledSegments>();
        SegmentedFileSystem::instance().setBacking(segments);
    }
    // The download of an asset under "assets_service/", and its MD5.
    std::string download(const std::string& name, const std::vector<uint8_t>& content) {
        writeFile(appData + "assets_service/" + name, std::string(content.begin(), content.end()));
        return datapack::md5Hex(content);
    }
    bool install(const std::string& name, const std::vector<uint8_t>& content) {
        // download() is evaluated as an argument, so the file is on disk before installSegment
        // starts. The hash is taken from the same bytes and always fits them, which means a failed
        // install is due to the content.
        return SegmentedFileSystem::instance().installSegment(name, "assets_service/" + name, download(name, content));
    }
    static std::vector<uint8_t> pack(const std::string& name, const Files& files, bool list = true,
                                     const std::string& version = FileSystemSegment::GAME_VERSION) {
        // With list false the pack's metadata has no file list, and a version other than the
        // default makes the pack foreign to this game.
        return datapack::cloudPack(files, name, version, list, key());
    }
    static std::vector<uint8_t> loadList(const std::string& profile) {
        // Holds one entry for "menu" under the given profile, so loadListEntries(profile, "menu")
        // has size 1 once the list is registered.
        const std::string json = R"({")" + profile + R"(": {"menu": [{"filename": "a.png", "type": 1}]}})";
        return datapack::packDataFile(bytes(json), "loadlist.json", key());
    }
    // Every path under the app-data root, "/" after folders.
    Texts tree() const {
        Texts paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(appData))
            paths.push_back(std::filesystem::relative(entry.path(), appData).generic_string() +
                            (entry.is_directory() ? "/" : ""));
        // Directory iteration has no fixed order; sorting lets the result be compared with a
        // literal list.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    Texts errors() {
        Texts lines;
        for (const auto& r : log.records())
            if (r.level <= lang::log::WARNING) lines.push_back(r.message);
        return lines;
    }
    SegmentedFileSystem& fs() { return SegmentedFileSystem::instance(); }

    // Kept beside the file system's reference for calls made on the backing itself, such as
    // getSegment.
    std::shared_ptr<InstalledSegments> segments;
    nbx::test::LogRecorder log;
};

// The kind follows from the segment's name: "_sheets_" makes it graphics, "_audio_" audio, and a
// name with neither is data.
TEST_F(SegmentsTest, PacksOfEachKindInstallAndServeTheirFiles) {
    ASSERT_TRUE(install("levels.7z", pack("levels.7z", {{"levels/one.json", bytes("{\"a\":1}")}})));
    ASSERT_TRUE(install("episodeA_sheets_1024x768.7z",
                        pack("episodeA_sheets_1024x768.7z", {{"images/1024x768/loadlist_episodeA.json", loadList("1024x768")},
                                                             {"images/1024x768/a.png", bytes("png")}})));
    ASSERT_TRUE(install("episodeA_audio_16k.7z", pack("episodeA_audio_16k.7z", {{"audio/a.mp3", bytes("mp3")}})));
    for (const auto& [name, kind] : std::map<std::string, int>{{"levels.7z", FileSystemSegment::DATA},
                                                                {"episodeA_sheets_1024x768.7z", FileSystemSegment::GRAPHICS},
                                                                {"episodeA_audio_16k.7z", FileSystemSegment::AUDIO}}) {
        EXPECT_EQ(fs().getSegmentState(name), FileSystemSegment::INSTALLED) << name;
        EXPECT_EQ(segments->getSegment(name)->getKind(), kind) << name;
        // The hash file lies inside the segment's folder and drops the archive's extension:
        // "levels.7z" has "cloud_fs/levels.7z/levels.hash.json".
        EXPECT_TRUE(exists(appData + "cloud_fs/" + name + "/" + CloudAssets::baseName(name) + ".hash.json")) << name;
    }
    EXPECT_EQ(text(fs().open("levels/one.json")), "{\"a\":1}");
    EXPECT_EQ(text(fs().open("/audio/a.mp3")), "mp3");
    // The game's general lookup reaches installed packs too, not only calls made on the segmented
    // file system.
    EXPECT_EQ(text(openDataFile("images/1024x768/a.png")), "png");
    EXPECT_EQ(DynamicHandler::loadListEntries("1024x768", "menu").size(), 1u);
    // The segment's hash is the MD5 of the archive, not of its files. Packing it again here works
    // because the same input gives the same bytes.
    EXPECT_EQ(fs().getSegmentHash("levels.7z"), datapack::md5Hex(pack("levels.7z", {{"levels/one.json", bytes("{\"a\":1}")}})));
    // The message is evaluated only when the check fails, so errors()[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(errors().empty()) << errors()[0];
}

TEST_F(SegmentsTest, AForeignVersionInstallsButServesNothing) {
    ASSERT_TRUE(install("old.7z", pack("old.7z", {{"x.lua", bytes("return 1")}}, true, "6.5.9")));
    // The install itself succeeds and the files are on disk; the version only decides whether they
    // are served.
    EXPECT_EQ(fs().getSegmentState("old.7z"), FileSystemSegment::NEEDS_UPDATE);
    EXPECT_TRUE(exists(appData + "cloud_fs/old.7z/x.lua"));
    EXPECT_FALSE(fs().exists("x.lua"));
    // Naming the segment directly does not get round the version rule: the result is null.
    EXPECT_EQ(fs().openFromSegment("old.7z", "x.lua"), nullptr);
    // The lookup falls through to the bundle, which has no such file.
    EXPECT_ANY_THROW(openDataFile("x.lua"));
    // Compared as versions: "6.6" is 6.6.0.
    ASSERT_TRUE(install("same.7z", pack("same.7z", {{"y.lua", bytes("return 2")}}, true, "6.6")));
    EXPECT_EQ(fs().getSegmentState("same.7z"), FileSystemSegment::INSTALLED);
    // After a restart it is examined again and still not served.
    restart();
    EXPECT_EQ(fs().getSegmentState("old.7z"), FileSystemSegment::NEEDS_UPDATE);
    EXPECT_FALSE(fs().exists("x.lua"));
}

TEST_F(SegmentsTest, SheetsPacksRegisterTheirLoadListByTheFirstSheetsMark) {
    // The name is split at its first "_sheets_" into "a" and "b_sheets_480x320". The load list is
    // therefore "images/b_sheets_480x320/loadlist_a.json"; a split at the last mark would look for
    // another path and leave "menu" empty.
    ASSERT_TRUE(install("a_sheets_b_sheets_480x320.7z",
                        pack("a_sheets_b_sheets_480x320.7z",
                             {{"images/b_sheets_480x320/loadlist_a.json", loadList("480x320")}})));
    EXPECT_EQ(DynamicHandler::loadListEntries("480x320", "menu").size(), 1u);
    EXPECT_TRUE(errors().empty());

    ASSERT_TRUE(install("bare_sheets_480x320.7z", pack("bare_sheets_480x320.7z", {{"images/x.png", bytes("p")}})));
    EXPECT_EQ(fs().getSegmentState("bare_sheets_480x320.7z"), FileSystemSegment::INSTALLED);
    // A graphics pack without a load list is still installed, and exactly one message is logged
    // about it.
    EXPECT_EQ(errors(), Texts{"bare_sheets_480x320.7z graphics pack without loadlist!!!"});

    // Erasing a sheets pack empties the load-list cache.
    EXPECT_TRUE(fs().eraseSegment("a_sheets_b_sheets_480x320.7z"));
    EXPECT_TRUE(DynamicHandler::loadListEntries("480x320", "menu").empty());
    EXPECT_FALSE(exists(appData + "cloud_fs/a_sheets_b_sheets_480x320.7z"));
    // The segment is gone after the first erase, so a second one reports false.
    EXPECT_FALSE(fs().eraseSegment("a_sheets_b_sheets_480x320.7z"));
}

TEST_F(SegmentsTest, EntryPathsLoseOneLeadingSeparatorAndPlainAssetsInstallTheirFile) {
    // Built with make7z to control the raw entry names, so the metadata has to be added by hand.
    // It names no files, and the entries are found all the same.
    const auto archive = datapack::make7z({{"/slash.txt", bytes("s")},
                                           {"\\back.txt", bytes("b")},
                                           {"p.meta.json", datapack::packDataFile(bytes(R"({"sourceGameVersion": "6.6.0"})"), "m", key())}});
    ASSERT_TRUE(install("p.7z", archive));
    EXPECT_EQ(readFile(appData + "cloud_fs/p.7z/slash.txt"), "s");
    EXPECT_EQ(readFile(appData + "cloud_fs/p.7z/back.txt"), "b");
    EXPECT_TRUE(fs().exists("slash.txt"));

    // An asset that is no archive becomes the only content of a folder with its own name. An empty
    // file is a valid asset too, and the second round installs over the first.
    for (const std::string& content : {std::string(""), std::string("{\"packs\":{}}")}) {
        ASSERT_TRUE(install("cloudManifest.json", bytes(content)));
        EXPECT_EQ(fs().getSegmentState("cloudManifest.json"), FileSystemSegment::INSTALLED);
        EXPECT_EQ(readFile(appData + "cloud_fs/cloudManifest.json/cloudManifest.json"), content);
        EXPECT_TRUE(fs().isCached("cloudManifest.json"));
        EXPECT_EQ(text(fs().open("cloudManifest.json")), content);
    }
}

TEST_F(SegmentsTest, AReinstallReplacesTheWholePack) {
    ASSERT_TRUE(install("p.7z", pack("p.7z", {{"a.lua", bytes("old")}, {"gone.json", bytes("{}")}})));
    ASSERT_TRUE(install("p.7z", pack("p.7z", {{"a.lua", bytes("")}})));
    // The new version of the file is empty, which must be served as an empty file and not be taken
    // for a missing one.
    EXPECT_EQ(readFile(appData + "cloud_fs/p.7z/a.lua"), "");
    // A file the new version no longer has must not be left over from the old one.
    EXPECT_FALSE(exists(appData + "cloud_fs/p.7z/gone.json"));
    EXPECT_FALSE(fs().exists("gone.json"));
    EXPECT_EQ(text(fs().open("a.lua")), "");
}

TEST_F(SegmentsTest, ExistingFoldersAreExaminedAtTheStartUpScan) {
    const std::string root = appData + "cloud_fs/";
    // All five packs hold "f.json" with their own name in it, so the text read at the end tells
    // which one served it. Each but "whole.7z" is then damaged in one way.
    for (const char* name : {"whole.7z", "nohash.7z", "nometa.7z", "nounpacked.7z", "changed.7z"})
        ASSERT_TRUE(install(name, pack(name, {{"f.json", bytes(std::string("{\"n\":\"") + name + "\"}")}})));
    ASSERT_TRUE(install("plain.json", bytes("{}")));
    std::filesystem::remove(root + "nohash.7z/nohash.hash.json");
    std::filesystem::remove(root + "nometa.7z/nometa.meta.json");
    util::JSON record = util::JSON::parse(readFile(root + "nounpacked.7z/nounpacked.hash.json"));
    // Takes the "unpackedHash" member out and leaves the rest of the record as it was.
    record.getObject().erase(std::remove_if(record.getObject().begin(), record.getObject().end(),
                                            [](const auto& m) { return m.key == "unpackedHash"; }),
                             record.getObject().end());
    writeFile(root + "nounpacked.7z/nounpacked.hash.json", record.toString());
    writeFile(root + "changed.7z/f.json", "{\"n\":\"tampered\"}");
    // Leftovers of an interrupted install go.
    std::filesystem::create_directories(root + ".install-whole.7z.1.1/x");

    restart();
    // An intact segment gives 4. A missing hash or metadata file gives -2; a record without
    // "unpackedHash", or a file changed since the install, gives -1.
    const std::map<std::string, int> expected = {{"whole.7z", 4},  {"nohash.7z", -2},    {"nometa.7z", -2},
                                                 {"nounpacked.7z", -1}, {"changed.7z", -1}, {"plain.json", 4}};
    for (const auto& [name, state] : expected) {
        // Packs without a hash file are not registered by the scan, only when an asset names them.
        fs().addSegment(name);
        EXPECT_EQ(fs().getSegmentState(name), state) << name;
    }
    // After the restart the hash can only come from what the install left on disk.
    EXPECT_EQ(fs().getSegmentHash("plain.json"), datapack::md5Hex(bytes("{}")));
    EXPECT_FALSE(exists(root + ".install-whole.7z.1.1"));
    // The other packs hold this path too, but only the intact one may serve it.
    EXPECT_EQ(text(fs().open("f.json")), "{\"n\":\"whole.7z\"}");
}

TEST_F(SegmentsTest, LookupsFollowTheFileListAndTheFirstServingSegment) {
    ASSERT_TRUE(install("listed.7z", pack("listed.7z", {{"shared.json", bytes("1")}, {"only.json", bytes("o")}})));
    // Packed without a file list, so this segment's lookups can't be answered from one.
    ASSERT_TRUE(install("unlisted.7z", pack("unlisted.7z", {{"shared.json", bytes("2")}}, false)));
    // On disk but not in the list: not found.
    writeFile(appData + "cloud_fs/listed.7z/extra.json", "e");
    // For a pack with a list the list decides, not the folder.
    EXPECT_FALSE(fs().exists("extra.json"));
    // The first registered serves a path two hold, and keeps it until it goes.
    EXPECT_TRUE(fs().exists("/shared.json"));
    EXPECT_EQ(text(fs().open("shared.json")), "1");
    EXPECT_EQ(text(fs().open("/shared.json")), "1");
    // With false the segment is only unregistered: its files stay on disk but are no longer
    // served, and the shared path passes to the other pack.
    EXPECT_TRUE(fs().removeSegment("listed.7z", false));
    EXPECT_TRUE(exists(appData + "cloud_fs/listed.7z/only.json"));
    EXPECT_FALSE(fs().exists("only.json"));
    EXPECT_EQ(text(fs().open("shared.json")), "2");
    // A path outside its segment is never looked for on disk.
    EXPECT_FALSE(fs().exists("../listed.7z/only.json"));
}

TEST_F(SegmentsTest, APackInstalledLaterLeavesThePathsItSharesToTheFirst) {
    ASSERT_TRUE(install("first.7z", pack("first.7z", {{"shared.json", bytes("1")}})));
    ASSERT_TRUE(install("second.7z", pack("second.7z", {{"shared.json", bytes("2")}, {"own.json", bytes("o")}})));
    EXPECT_EQ(text(fs().open("shared.json")), "1");
    // Only the shared path is left to the first pack; the second serves the rest of its files as
    // usual.
    EXPECT_EQ(text(fs().open("own.json")), "o");
    // Reinstalled, the first keeps what it served.
    ASSERT_TRUE(install("first.7z", pack("first.7z", {{"shared.json", bytes("1b")}})));
    // A reinstall does not move the pack behind the second one; it serves its new content from its
    // old place in the order.
    EXPECT_EQ(text(fs().open("shared.json")), "1b");
    EXPECT_TRUE(fs().removeSegment("first.7z", true));
    // Once the first pack is removed, the second one's copy comes forward without being installed
    // again.
    EXPECT_EQ(text(fs().open("shared.json")), "2");
}

TEST_F(SegmentsTest, AFirstUseMakesTheRootAndFindsNothing) {
    EXPECT_FALSE(fs().exists("a.json"));
    // The root is created by the lookup itself, even though it finds nothing.
    EXPECT_TRUE(std::filesystem::is_directory(appData + "cloud_fs"));
    EXPECT_FALSE(fs().hasSegment("a.json"));
    // A name that was not registered has state 0, and asking for it is no error.
    EXPECT_EQ(fs().getSegmentState("x.7z"), 0);
    // Opening an unknown path throws, while exists() just answers false.
    EXPECT_THROW(fs().open("a.json"), io::IOException);
}

TEST_F(SegmentsTest, BadPacksFailTheirInstallAndWriteNothingOutside) {
    // Encrypts metadata for the hand-made archives. They are all installed as "p.7z", so their
    // metadata entry is called "p.meta.json".
    const auto meta = [](const std::string& json) { return datapack::packDataFile(bytes(json), "m", key()); };
    const auto good = pack("p.7z", {{"a.json", bytes("{}")}});
    // Covers archives that can't be read, entry paths that leave the folder or clash with each
    // other, metadata that is absent, unreadable or names wrong files, and an entry that would
    // take the place of the segment's own hash file.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
        {"not an archive", bytes("plain text")},
        {"dot-dot", datapack::make7z({{"../x", bytes("x")}, {"p.meta.json", meta("{}")}})},
        {"escaping", datapack::make7z({{"a/../../x", bytes("x")}, {"p.meta.json", meta("{}")}})},
        {"absolute", datapack::make7z({{"//etc/x", bytes("x")}, {"p.meta.json", meta("{}")}})},
        {"backslash", datapack::make7z({{"a\\..\\..\\x", bytes("x")}, {"p.meta.json", meta("{}")}})},
        {"drive", datapack::make7z({{"C:/x", bytes("x")}, {"p.meta.json", meta("{}")}})},
        {"colon", datapack::make7z({{"a/b\":c", bytes("x")}, {"p.meta.json", meta("{}")}})},
        {"twice", datapack::make7z({{"a", bytes("1")}, {"a", bytes("2")}, {"p.meta.json", meta("{}")}})},
        {"file and folder", datapack::make7z({{"a", bytes("1")}, {"a/b", bytes("2")}, {"p.meta.json", meta("{}")}})},
        {"no meta", datapack::make7z({{"a.json", bytes("{}")}})},
        {"meta undecryptable", datapack::make7z({{"p.meta.json", bytes("garbage")}})},
        {"meta lists outside", datapack::make7z({{"p.meta.json", meta(R"({"files": ["../x"]})")}})},
        {"meta lists a missing file", datapack::make7z({{"p.meta.json", meta(R"({"files": ["nope.json"]})")}})},
        {"own hash file", datapack::make7z({{"p.hash.json", bytes("{}")}, {"p.meta.json", meta("{}")}})},
    };
    for (const auto& [what, archive] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(install("p.7z", archive));
        EXPECT_EQ(fs().getSegmentState("p.7z"), FileSystemSegment::INSTALL_FAILURE);
        // The whole tree is compared, so neither a stray file nor a half-unpacked folder may
        // remain. The download itself is kept.
        EXPECT_EQ(tree(), (Texts{"assets_service/", "assets_service/p.7z", "cloud_fs/"}));
    }
    // The download must be the one the hash names.
    writeFile(appData + "assets_service/p.7z", std::string(good.begin(), good.end()));
    // The archive is good and only the MD5 differs; the two calls after it fail on a segment name
    // that leaves the root and on a download that does not exist.
    EXPECT_FALSE(fs().installSegment("p.7z", "assets_service/p.7z", datapack::md5Hex(bytes("other"))));
    EXPECT_FALSE(fs().installSegment("../p.7z", "assets_service/p.7z", datapack::md5Hex(good)));
    EXPECT_FALSE(fs().installSegment("p.7z", "assets_service/missing.7z", datapack::md5Hex(good)));
    EXPECT_EQ(tree(), (Texts{"assets_service/", "assets_service/p.7z", "cloud_fs/"}));

    // A "files" that is not an Array counts as absent: the install goes on.
    EXPECT_TRUE(install("p.7z", datapack::make7z({{"a.json", bytes("{}")}, {"p.meta.json", meta(R"({"files": 7, "sourceGameVersion": "6.6.0"})")}})));
    // Without a usable list the pack's files are still found.
    EXPECT_TRUE(fs().exists("a.json"));
}

TEST(SegmentPaths, EntryPathsAndSegmentNames) {
    // The right side is the path after cleaning, with an empty text for a refused one. One leading
    // separator is dropped, so "/a" gives "a", but "//a" still begins with one after that and is
    // refused. A backslash is accepted only in that first place. The entry with a zero byte needs
    // its explicit length, or the literal would end at "a".
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"a/b.json", "a/b.json"}, {"/a", "a"},    {"\\a", "a"},    {"//a", ""},   {"", ""},     {"/", ""},
        {"a//b", ""},             {"a/./b", ""},  {"../a", ""},    {"a/..", ""},  {"a\\b", ""}, {"C:/a", ""},
        {"c:", ""},               {"a:b", ""},    {"x/\":[\"y", ""}, {std::string("a\0b", 3), ""}, {"a/", ""},
    };
    for (const auto& [path, expected] : paths)
        EXPECT_EQ(CloudAssets::segmentEntryPath(path).value_or(""), expected) << path;
    for (const std::string name : {"a.7z", "cloudManifest.json", "x"})
        EXPECT_TRUE(CloudAssets::isSegmentName(name)) << name;
    // ".install-a" is refused because that prefix belongs to the temporary folders of an install,
    // which the start-up scan deletes.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", ".install-a", "a/b", "a\\b", "a:b", std::string("a\0", 2)})
        EXPECT_FALSE(CloudAssets::isSegmentName(name)) << name;
}

TEST(InstallRecords, HashFilesOfOtherFormsAreRefused) {
    const std::string digest(64, 'a');
    // The texts go from no JSON at all, through wrong types of the top level and its members, to a
    // single file entry with a bad path, a negative size or a digest that is not a string.
    for (const std::string& text :
         {std::string(""), std::string("{"), std::string("[]"), std::string("{\"unpackedHash\": 5}"),
          std::string("{\"unpackedHash\": \"h\"}"), std::string("{\"unpackedHash\": \"h\", \"installedFiles\": []}"),
          "{\"unpackedHash\": \"h\", \"installedFiles\": {\"../x\": {\"size\": 1, \"sha256\": \"" + digest + "\"}}}",
          "{\"unpackedHash\": \"h\", \"installedFiles\": {\"x\": {\"size\": -1, \"sha256\": \"" + digest + "\"}}}",
          std::string("{\"unpackedHash\": \"h\", \"installedFiles\": {\"x\": {\"size\": 1, \"sha256\": 5}}}")})
        EXPECT_THROW(CloudAssets::InstallRecord::parse(text), lang::Exception) << text;
    const auto record = CloudAssets::InstallRecord::parse(
        "{\"unpackedHash\": \"h\", \"installedBy\": 6, \"installedFiles\": {\"x\": {\"size\": 1, \"sha256\": \"" +
        digest + "\"}}}");
    EXPECT_EQ(record.unpackedHash, "h");
    // A wrong type is not always refused: "installedBy" given as a number is read as empty, and
    // the record stays valid.
    EXPECT_EQ(record.installedBy, "");
    EXPECT_EQ(record.files.at("x").size, 1u);
    // Writing a record and parsing it again must lose nothing; the two texts are compared.
    EXPECT_EQ(CloudAssets::InstallRecord::parse(record.toJson()).toJson(), record.toJson());
}

TEST_F(SegmentsTest, AnInstallOnAWorkerIsInvisibleUntilItIsWhole) {
    // Fifty files of 2000 bytes each, so that the install takes long enough for the main thread to
    // look at it while it runs.
    Files files;
    for (int i = 0; i < 50; ++i)
        files.emplace_back(std::string("f").append(std::to_string(i)).append(".json"),
                           bytes(std::string(2000, char('a' + i % 26))));
    const auto archive = pack("w.7z", files);
    const std::string hash = download("w.7z", archive);
    // Registered before the worker starts, so the segment is known to lookups while its install is
    // still going on.
    fs().addSegment("w.7z");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // A failed EXPECT does not leave the lambda, so done is set in any case and the loop below
        // ends.
        EXPECT_TRUE(fs().installSegment("w.7z", "assets_service/w.7z", hash));
        done = true;
    });
    while (!done) {
        // Either nothing or the whole pack.
        if (!fs().exists("f0.json")) continue;
        // If the first file can be seen, the last one must be there as well, with its full length.
        EXPECT_TRUE(fs().exists("f49.json"));
        EXPECT_EQ(text(segments->open("f49.json")).size(), 2000u);
    }
    worker.join();
    // File 49 is filled with letter 49 % 26 = 23 counted from 'a', which is 'x'.
    EXPECT_EQ(text(fs().open("f49.json")), std::string(2000, char('a' + 49 % 26)));
}

// A child installs two versions of a pack in turn and is killed at random moments; every restart
// finds one whole version installed, or none with the download still there.
TEST_F(SegmentsTest, AnInstallKilledAtAnyMomentLeavesOneWholeVersionOrNone) {
    // Both versions have the same 300 paths and differ only in "v", so a mix of the two would show
    // in the contents.
    Files v1, v2;
    for (int i = 0; i < 300; ++i) {
        v1.emplace_back("d/" + std::to_string(i) + ".json", bytes("{\"v\":1,\"i\":" + std::to_string(i) + "}"));
        v2.emplace_back("d/" + std::to_string(i) + ".json", bytes("{\"v\":2,\"i\":" + std::to_string(i) + "}"));
    }
    const std::vector<uint8_t> packs[] = {pack("k.7z", v1), pack("k.7z", v2)};
    const std::string hashes[] = {datapack::md5Hex(packs[0]), datapack::md5Hex(packs[1])};
    // Kills fall anywhere in an install: the child's install time sets their range.
    const auto started = std::chrono::steady_clock::now();
    download("k.7z", packs[0]);
    // Uses a backing of its own, since this run only serves to measure the time and leave a first
    // version installed.
    ASSERT_TRUE(InstalledSegments().installSegment("k.7z", "assets_service/k.7z", hashes[0]));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // The fixed seed repeats the same series of numbers; where in the install a kill falls still
    // depends on the machine.
    std::mt19937 random(12345);
    int installedSeen = 0;
    for (int kill = 0; kill < 50; ++kill) {
        // The versions alternate, so a child usually installs over the other version and not over
        // its own.
        const int version = kill % 2;
        download("k.7z", packs[version]);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child works with its own backing and leaves the one it inherited from the parent
            // alone.
            InstalledSegments own;
            own.installSegment("k.7z", "assets_service/k.7z", hashes[version]);
            // Ends at once, without running the exit handlers and static destructors copied from
            // the test process.
            _exit(0);
        }
        // Waits between zero and one and a half times the measured time. If that was 40 ms, the
        // wait is at most 60 ms, so some children are stopped halfway and others finish.
        usleep(std::uniform_int_distribution<useconds_t>(0, useconds_t(took.count() * 3 / 2))(random));
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaps the child, so that it is surely gone before the folders are read. A child that had
        // already finished stays a zombie until here, so its process id can't have passed to
        // another process when the signal is sent.
        waitpid(child, &status, 0);

        restart();
        fs().addSegment("k.7z");
        const int state = fs().getSegmentState("k.7z");
        if (state == FileSystemSegment::INSTALLED) {
            ++installedSeen;
            const std::string first = text(fs().open("d/0.json"));
            ASSERT_TRUE(first == "{\"v\":1,\"i\":0}" || first == "{\"v\":2,\"i\":0}") << first;
            // Character 5 of {"v":1,"i":0} is the version digit, and every file sampled below must
            // carry the same one.
            const std::string v = first.substr(5, 1);
            // Steps of 37 take nine files spread over the pack, from 0 to 296.
            for (int i = 0; i < 300; i += 37)
                ASSERT_EQ(text(fs().open("d/" + std::to_string(i) + ".json")),
                          "{\"v\":" + v + ",\"i\":" + std::to_string(i) + "}");
        } else {
            // When no version is installed, nothing may be served, and the download must still be
            // there for another try.
            ASSERT_FALSE(fs().exists("d/0.json"));
            ASSERT_TRUE(exists(appData + "assets_service/k.7z"));
        }
        // The restart has to clear the temporary folders of the killed install. Nothing but the
        // pack's own folder may remain, and an empty root passes as well.
        for (const auto& entry : std::filesystem::directory_iterator(appData + "cloud_fs"))
            ASSERT_EQ(entry.path().filename().string(), "k.7z");
    }
    // Without this the test would also pass if each restart found nothing installed.
    EXPECT_GT(installedSeen, 0);
}

} // namespace
