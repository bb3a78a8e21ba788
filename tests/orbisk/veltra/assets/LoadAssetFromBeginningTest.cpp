/*
 * Checks the loader that fetches an asset whole, without the facade, the backend or any frames:
 * load() is called directly and either returns or throws. The tests follow the file through its
 * ".tmp" stage to one of three ends: stored under its name with its digest as key, kept as ".part"
 * after a broken transfer, or dropped after a failed check. Where an older version is stored
 * first, it must come through a failure with its key unchanged.
 */
#include "AssetTestSupport.h"
#include "io/IOException.h"
#include "veltra/assets/LoadAssetFromBeginning.h"

#include <filesystem>

namespace nbx::test {
namespace {

// 1048576 bytes, the number that the size messages below spell out.
constexpr size_t MIB = 1 << 20;

class LoadAssetFromBeginningTest : public AssetFilesTest {
protected:
    assets::LoadAssetFromBeginning loader;
};

TEST_F(LoadAssetFromBeginningTest, StoresTheFileWithItsLowercaseMd5AndNoTemporary) {
    const std::string content = assetBytes(MIB);
    Assets::Info info = serve("level.pack", content);
    // The server's hash may come in upper case.
    for (char& c : info.hash)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // The hash is upper case at this point, so the load passes only if the comparison ignores
    // case, and the key must still come out in lower case.
    loader.load(info);

    EXPECT_EQ(readFile(local("level.pack")), content);
    EXPECT_EQ(key("level.pack"), md5Of(content));
    EXPECT_FALSE(exists(local("level.pack") + ".tmp"));
    EXPECT_FALSE(exists(local("level.pack") + ".part"));
}

TEST_F(LoadAssetFromBeginningTest, NamesWithFoldersGetTheirFolders) {
    const std::string content = assetBytes(3000);
    loader.load(serve("sub/dir/a.bin", content));
    EXPECT_EQ(readFile(local("sub/dir/a.bin")), content);
}

TEST_F(LoadAssetFromBeginningTest, ACutTransferBecomesThePartialFile) {
    const std::string content = assetBytes(MIB);
    ServedFile cut;
    // The connection ends after 1000 of the 1048576 bytes. That is a broken transfer, unlike a
    // complete reply of the wrong length.
    cut.cutAfter = 1000;
    const Assets::Info info = serve("a.bin", content, cut);
    store("a.bin", "older version");
    LogRecorder log;

    const Exception error = cloudErrorOf([&] { loader.load(info); });

    EXPECT_STREQ(error.what(), "Unable to download the asset, created a partial file instead.");
    EXPECT_EQ(readFile(local("a.bin") + ".part"), content.substr(0, 1000));
    // The partial's key holds the hash the server gave for the whole file, not a digest of the
    // 1000 bytes, so a later resume can tell which version they belong to.
    EXPECT_EQ(key("a.bin.part"), info.hash);
    EXPECT_FALSE(exists(local("a.bin") + ".tmp"));
    EXPECT_EQ(readFile(local("a.bin")), "older version");
    EXPECT_EQ(key("a.bin"), md5Of("older version"));
    bool warned = false;
    for (const auto& record : log.records())
        warned |= record.level == lang::log::WARNING &&
                  record.message == "Couldn't complete the saving of asset a.bin, creating the partial file to resume later.";
    EXPECT_TRUE(warned);
}

// A download that fails its checks never replaces the stored version nor its key.
TEST_F(LoadAssetFromBeginningTest, AFailedCheckKeepsTheStoredVersion) {
    const std::string content = assetBytes(MIB);
    std::string changed = content;
    // The size stays right, so this case gets past the size check and must be caught by the
    // checksum.
    changed[MIB / 2] ^= 1;
    struct Case {
        const char* name;
        // Changes what is sent and not what is promised: serve() makes the record from the full
        // content, and the body set here goes out in its place.
        std::function<void(ServedFile&)> fault;
        std::string expected;
        int32_t code;
    };
    // The long case leaves its message empty because the byte count reached before the loader
    // gives up is not fixed; only the start of the text is compared.
    const std::vector<Case> cases = {
        {"short", [&](ServedFile& f) { f.body = content.substr(0, 1000); },
         "Incorrect file size. Expected 1048576 but got 1000.", -1},
        {"long", [&](ServedFile& f) { f.body = content + std::string(MIB, 'x'); }, "", -1},
        {"changed", [&](ServedFile& f) { f.body = changed; },
         "Calculated checksum " + md5Of(changed) + " differs from expected checksum " + md5Of(content) + ".", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServedFile file;
        c.fault(file);
        const Assets::Info info = serve(c.name, content, file);
        store(c.name, "older version");

        const Exception error = cloudErrorOf([&] { loader.load(info); });

        if (!c.expected.empty()) EXPECT_EQ(error.what(), c.expected);
        else EXPECT_EQ(std::string(error.what()).rfind("Incorrect file size. Expected 1048576 but got ", 0), 0u) << error.what();
        // These transfers got a good status, so the code is -1 and not an HTTP status.
        EXPECT_EQ(error.getCode(), c.code);
        EXPECT_EQ(readFile(local(c.name)), "older version");
        EXPECT_EQ(key(c.name), md5Of("older version"));
        // Bytes that arrived completely but failed a check are not kept, as resuming from them
        // could not give the right file.
        EXPECT_FALSE(exists(local(c.name) + ".part"));
    }
}

TEST_F(LoadAssetFromBeginningTest, ARefusedStatusCarriesTheBodyAndTheCode) {
    // Built by hand because serve() would register the file, and the address must lead to nothing.
    const Assets::Info info{"missing", md5Of("x"), files.url("/files/missing"), 1};
    const Exception error = cloudErrorOf([&] { loader.load(info); });
    // The server's reply body ends up in the message and not in a file, so neither an asset nor a
    // partial is left behind.
    EXPECT_EQ(error.what(), "Unable to load resource " + info.url + " : no such file");
    EXPECT_EQ(error.getCode(), 404);
    EXPECT_FALSE(exists(local("missing")));
    EXPECT_EQ(key("missing.part"), "");
}

TEST_F(LoadAssetFromBeginningTest, RedirectsAreFollowedOnlyToWebAddresses) {
    const std::string content = assetBytes(5000);
    const Assets::Info target = serve("target", content);
    ServedFile web;
    // A redirect without a host, which has to be resolved against the address of the first
    // request.
    web.redirectTo = "/files/target";
    Assets::Info info = serve("moved", content, web);
    loader.load(info);
    EXPECT_EQ(readFile(local("moved")), content);

    writeFile(dir + "secret", content);
    ServedFile local;
    // The file holds exactly the content the record promises. Were the redirect followed, every
    // check would pass, so the failure shows that the scheme was refused.
    local.redirectTo = "file://" + dir + "secret";
    info = serve("elsewhere", content, local);
    EXPECT_STREQ(cloudErrorOf([&] { loader.load(info); }).what(),
                 "Unable to download the asset, created a partial file instead.");
    // The variable named local hides the fixture's method here, hence the this->.
    EXPECT_FALSE(exists(this->local("elsewhere")));
    (void)target;
}

TEST_F(LoadAssetFromBeginningTest, BadAddressesFailAsTransfers) {
    // A space in the path, no host, a scheme other than the web's, and a port where no connection
    // is expected. All four end in the same message as a cut transfer, even with no byte received.
    for (const std::string& url : {files.url("/files/a b"), std::string("http://"), std::string("ftp://127.0.0.1/x"),
                                   std::string("http://127.0.0.1:1/x")}) {
        SCOPED_TRACE(url);
        const Exception error = cloudErrorOf([&] { loader.load({"bad", md5Of("x"), url, 1}); });
        EXPECT_STREQ(error.what(), "Unable to download the asset, created a partial file instead.");
        EXPECT_FALSE(exists(local("bad")));
        EXPECT_FALSE(exists(local("bad") + ".tmp"));
    }
}

// A folder that cannot be written to fails with the engine's I/O error, before any transfer.
TEST_F(LoadAssetFromBeginningTest, AnUnwritableFolderIsAnIOError) {
    const Assets::Info info = serve("a.bin", assetBytes(100));
    writeFile(appData + "assets_service", "a file where the folder goes");
    EXPECT_THROW(loader.load(info), io::IOException);

    std::filesystem::remove(appData + "assets_service");
    // A folder in the place of the temporary file makes opening it for writing fail, although the
    // assets folder itself is fine this time.
    std::filesystem::create_directories(local("a.bin") + ".tmp");
    EXPECT_THROW(loader.load(info), io::IOException);
    // Covers both attempts above: the output file is opened first, so no request is spent on a
    // download that can't be stored.
    EXPECT_TRUE(files.seen("GET").empty());
}

} // namespace
} // namespace nbx::test
