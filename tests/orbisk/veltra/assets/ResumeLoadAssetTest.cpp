#include "AssetTestSupport.h"
#include "veltra/assets/ResumeLoadAsset.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace nbx::test {
namespace {

class ResumeLoadAssetTest : public AssetFilesTest {
protected:
    void expectStored(const std::string& name, const std::string& content) {
        EXPECT_EQ(readFile(local(name)), content);
        EXPECT_EQ(key(name), md5Of(content));
        EXPECT_FALSE(exists(local(name) + ".part"));
        EXPECT_FALSE(exists(local(name) + ".tmp"));
        EXPECT_EQ(key(name + ".part"), "");
    }
    // The GET requests, each as its range header.
    std::vector<std::string> gets() const {
        std::vector<std::string> ranges;
        for (const Seen& request : files.seen("GET"))
            ranges.push_back(request.header("Range"));
        return ranges;
    }

    assets::ResumeLoadAsset loader{std::make_shared<assets::LoadAssetFromBeginning>()};
    const std::string content = assetBytes(5000);
};

TEST_F(ResumeLoadAssetTest, AsksForTheRestAndCompletesThePartial) {
    const Assets::Info info = serve("a.bin", content);
    storePartial("a.bin", content.substr(0, 1000), info.hash);
    loader.load(info);
    expectStored("a.bin", content);
    EXPECT_EQ(gets(), std::vector<std::string>{"bytes=1000-5000"});
}

TEST_F(ResumeLoadAssetTest, AResumedFileThatFailsItsCheckIsDownloadedWhole) {
    const Assets::Info info = serve("a.bin", content);
    storePartial("a.bin", assetBytes(1000, 9), info.hash);
    store("a.bin", "older version");
    loader.load(info);
    expectStored("a.bin", content);
    EXPECT_EQ(gets(), (std::vector<std::string>{"bytes=1000-5000", "<none>"}));
}

TEST_F(ResumeLoadAssetTest, AWholeBodyToTheRangeBecomesTheWholeFile) {
    ServedFile whole;
    whole.ignoreRange = true;
    const Assets::Info info = serve("a.bin", content, whole);
    storePartial("a.bin", content.substr(0, 1000), info.hash);
    loader.load(info);
    expectStored("a.bin", content);
    EXPECT_EQ(gets().size(), 1u);
}

TEST_F(ResumeLoadAssetTest, ACompletePartialIsCheckedWithoutARequest) {
    const Assets::Info info = serve("a.bin", content);
    storePartial("a.bin", content, info.hash);
    loader.load(info);
    expectStored("a.bin", content);
    EXPECT_TRUE(gets().empty());

    // Too many bytes, or every byte but wrong ones: the whole file again.
    for (const std::string& partial : {content + "x", assetBytes(5000, 3)}) {
        storePartial("b.bin", partial, info.hash);
        const Assets::Info other = serve("b.bin", content);
        loader.load(other);
        expectStored("b.bin", content);
    }
    EXPECT_EQ(gets(), (std::vector<std::string>{"<none>", "<none>"}));
}

TEST_F(ResumeLoadAssetTest, ARefusedStatusFailsWithoutTheFallback) {
    const Assets::Info info{"gone", md5Of(content), files.url("/files/gone"), 5000};
    storePartial("gone", content.substr(0, 1000), info.hash);
    const Exception error = cloudErrorOf([&] { loader.load(info); });
    EXPECT_EQ(error.getCode(), 404);
    EXPECT_EQ(gets().size(), 1u);
    // The partial is untouched by the refused reply.
    EXPECT_EQ(readFile(local("gone") + ".part"), content.substr(0, 1000));
    EXPECT_EQ(key("gone.part"), info.hash);
}

TEST_F(ResumeLoadAssetTest, AFailedRangeTransferFallsBackToTheWholeFile) {
    const Assets::Info info = serve("a.bin", content);
    storePartial("a.bin", content.substr(0, 1000), info.hash);
    // The first GET, the range, is cut; the fallback's is whole.
    ServedFile cut;
    cut.content = content;
    cut.cutAfter = 10;
    files.serve("/files/a.bin", cut);
    LogRecorder log;
    const Exception error = cloudErrorOf([&] { loader.load(info); });
    // Both are cut here: the fallback keeps what it got as the new partial.
    EXPECT_STREQ(error.what(), "Unable to download the asset, created a partial file instead.");
    EXPECT_EQ(gets(), (std::vector<std::string>{"bytes=1000-5000", "<none>"}));
    EXPECT_EQ(readFile(local("a.bin") + ".part"), content.substr(0, 10));
    bool warned = false;
    for (const auto& record : log.records())
        warned |= record.message == "Couldn't resume downloading of asset a.bin, trying to load the whole asset again";
    EXPECT_TRUE(warned);
}

// A kill between two registry writes must not leave the ".part" key of a stored file: the digest and
// its removal are one write (a rename onto the registry file), the only one of the load.
TEST_F(ResumeLoadAssetTest, TheDigestAndThePartKeysRemovalAreOneRegistryWrite) {
    const Assets::Info info = serve("a.bin", content);
    storePartial("a.bin", content, info.hash);
    // The moves away from the temporaries too: successive identical events would be merged into one.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, appData.c_str(), IN_MOVED_TO | IN_MOVED_FROM), 0);
    loader.load(info);
    int writes = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            writes += (event->mask & IN_MOVED_TO) && event->len > 0 && std::string(event->name) == "kestra.registry";
            at += sizeof(inotify_event) + event->len;
        }
    close(watch);
    EXPECT_EQ(writes, 1);
    expectStored("a.bin", content);
}

} // namespace
} // namespace nbx::test
