/*
 * Checks which loader the factory picks for an asset: one that resumes a partial file or one that
 * starts from the beginning. Resuming needs the option on, a partial file stored under the hash of
 * the wanted version, and a HEAD reply that offers byte ranges. The tests store a partial, ask for
 * a loader, and check its type, the requests that the server saw and the file after loading.
 */
#include "AssetTestSupport.h"
#include "kestra/net/TestServer.h"
#include "veltra/assets/AssetLoaderFactory.h"
#include "veltra/assets/LoadAssetFromBeginning.h"
#include "veltra/assets/ResumeLoadAsset.h"

namespace nbx::test {
namespace {

class AssetLoaderFactoryTest : public AssetFilesTest {
protected:
    // The factory returns the base type, so the choice is read from the object's dynamic type.
    static bool resumes(const std::shared_ptr<assets::AssetLoader>& loader) {
        return dynamic_cast<assets::ResumeLoadAsset*>(loader.get()) != nullptr;
    }
    // 5000 bytes, matching the Content-Length and sizes written out in the tests below.
    const std::string content = assetBytes(5000);
};

TEST_F(AssetLoaderFactoryTest, ResumeOffNeverAsksTheServer) {
    const Assets::Info info = serve("a.bin", content);
    // This partial would qualify for resuming, so the option alone decides here.
    storePartial("a.bin", content.substr(0, 1000), info.hash);
    const assets::AssetLoaderFactory factory(false);
    EXPECT_FALSE(factory.isResumeEnabled());

    factory.createLoader(info)->load(info);

    EXPECT_EQ(readFile(local("a.bin")), content);
    EXPECT_TRUE(files.seen("HEAD").empty());
    EXPECT_EQ(files.seen("GET").size(), 1u);
}

TEST_F(AssetLoaderFactoryTest, APartialOfAnotherVersionStaysAndTheFileComesWhole) {
    const Assets::Info info = serve("a.bin", content);
    // The hash stored with the partial differs from the wanted one, which settles the choice
    // before a HEAD is needed.
    storePartial("a.bin", "an older version's start", md5Of("older"));
    const assets::AssetLoaderFactory factory(true);

    const auto loader = factory.createLoader(info);
    EXPECT_FALSE(resumes(loader));
    loader->load(info);

    EXPECT_EQ(readFile(local("a.bin")), content);
    // The full download writes to the asset's own name and touches neither the old partial nor its
    // hash.
    EXPECT_EQ(readFile(local("a.bin") + ".part"), "an older version's start");
    EXPECT_EQ(key("a.bin.part"), md5Of("older"));
    EXPECT_TRUE(files.seen("HEAD").empty());
}

TEST_F(AssetLoaderFactoryTest, WithoutAPartialNoHeadIsSent) {
    const Assets::Info info = serve("a.bin", content);
    EXPECT_FALSE(resumes(assets::AssetLoaderFactory(true).createLoader(info)));
    EXPECT_TRUE(files.seen("HEAD").empty());
}

TEST_F(AssetLoaderFactoryTest, OnlyTheExactRangeLineOfAGoodHeadResumes) {
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n";
    struct Case {
        std::string head;
        bool resume;
        bool warning;
    };
    // Both the header's name and its value must match in upper and lower case. A status of 404 or
    // 500 refuses to resume even with the right header, and warns; a good reply without byte
    // ranges refuses silently.
    const std::vector<Case> cases = {
        {start + "Accept-Ranges: bytes\r\n", true, false},
        // The transfer gives every line as name, ": " and the trimmed value.
        {start + "Accept-Ranges:bytes\r\n", true, false},
        {start + "Accept-Ranges:   bytes  \r\n", true, false},
        {start + "accept-ranges: bytes\r\n", false, false},
        {start + "Accept-Ranges: Bytes\r\n", false, false},
        {start + "Accept-Ranges: none\r\n", false, false},
        {start, false, false},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nAccept-Ranges: bytes\r\n", false, true},
        {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nAccept-Ranges: bytes\r\n", false, true},
        {"garbage\r\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // Adds the last header and the blank line that ends the head, so the cases list just what
        // differs.
        net::test::RawServer server(c.head + "Connection: close\r\n\r\n");
        const Assets::Info info{"a.bin", md5Of(content), server.url("/a.bin"), 5000};
        storePartial("a.bin", content.substr(0, 1000), info.hash);
        LogRecorder log;

        // The condition is asked alone and then through the factory, so a wrong result shows in
        // which of the two it arises.
        EXPECT_EQ(assets::conditions::httpRangeSupported()(info), c.resume);
        EXPECT_EQ(resumes(assets::AssetLoaderFactory(true).createLoader(info)), c.resume);

        bool warned = false;
        for (const auto& record : log.records())
            warned |= record.level == lang::log::WARNING && record.tag == std::string("Assets");
        EXPECT_EQ(warned, c.warning);
    }
}

TEST_F(AssetLoaderFactoryTest, AnUnreachableServerDownloadsFromTheBeginning) {
    // Nothing is expected to listen on port 1, so the HEAD fails at connecting; the failure must
    // choose the other loader and not escape as an error.
    const Assets::Info info{"a.bin", md5Of(content), "http://127.0.0.1:1/a.bin", 5000};
    storePartial("a.bin", content.substr(0, 1000), info.hash);
    EXPECT_FALSE(resumes(assets::AssetLoaderFactory(true).createLoader(info)));
}

TEST_F(AssetLoaderFactoryTest, TheHeadOfTheFileServerResumes) {
    const Assets::Info info = serve("a.bin", content);
    storePartial("a.bin", content.substr(0, 1000), info.hash);
    const auto loader = assets::AssetLoaderFactory(true).createLoader(info);
    ASSERT_TRUE(resumes(loader));
    loader->load(info);
    EXPECT_EQ(readFile(local("a.bin")), content);
    // One HEAD for the choice; loading does not send another.
    EXPECT_EQ(files.seen("HEAD").size(), 1u);
}

} // namespace
} // namespace nbx::test
