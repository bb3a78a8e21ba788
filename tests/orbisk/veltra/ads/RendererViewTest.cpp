/*
 * Checks a view that does not draw its ad but downloads it and hands the bytes, with a type taken
 * from the address, to a callback supplied by the game. A load goes through the scripted server
 * and the placement's cache folder, and the bytes are checked against their extension before the
 * callback sees them. State 3 is reported only if the callback accepts the content. Completion
 * arrives while frames are pumped, so the tests wait for isLoading() to turn false before they
 * look at the results.
 */
#include "AdsTestSupport.h"

#include "io/CacheFileSystem.h"
#include "util/Sha1.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/RendererView.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

using ads::RendererView;
using Bytes = std::vector<uint8_t>;

// Both samples begin with the real file signature, because content that does not match its
// extension is refused. The lengths count every byte: 8 of signature and 5 of text here, 4 and 6
// in the JPEG.
const std::string PNG("\x89PNG\r\n\x1a\n-png-", 13);
const std::string JPEG("\xff\xd8\xff\xe0-jpeg-", 10);

struct Rendered {
    std::string placement, mimeType;
    Bytes bytes;
};

class RendererViewTest : public AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        // The process learns the web user agent with its first requester.
        lang::Ptr<ads::AdRequester> learner = new ads::AdRequester("learner", nullptr);
        view = makeView("Banner");
    }
    // The view holds a pointer to reports and a callback into this fixture, so it is released
    // before the base class takes its parts down.
    void TearDown() override {
        view = nullptr;
        AdsFixture::TearDown();
    }
    lang::Ptr<RendererView> makeView(const std::string& placement) {
        return new RendererView(
            &reports,
            [this](const std::string& name, const std::string& type, const Bytes& bytes) {
                rendered.push_back({name, type, bytes});
                // The return value is the game's verdict, and a test flips accept to play a game
                // that refuses.
                return accept;
            },
            placement);
    }
    // Loads the address and waits for the view to finish with it.
    void load(const std::string& path, int status, const std::string& body) {
        server.script({{status, body}});
        view->load({{"content", server.base() + path}});
        // A load only starts the download, so the view must be busy at this point even though the
        // reply is already scripted.
        EXPECT_TRUE(view->isLoading());
        EXPECT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    }

    ViewReports reports;
    lang::Ptr<RendererView> view;
    std::vector<Rendered> rendered;
    bool accept = true;
};

TEST_F(RendererViewTest, TheContentReachesTheCallbackTypedByItsExtensionWithTheUserAgentLine) {
    struct Case {
        const char* path;
        // A reference may be bound to a string made from a literal here: brace initialisation of
        // an aggregate extends the temporary's life to that of the array.
        const std::string& body;
        const char* mimeType;
    } cases[] = {
        {"/a.png", PNG, "image/png"},
        {"/b.JPEG", JPEG, "image/jpg"},
        {"/c.jpg", JPEG, "image/jpg"},
        {"/d.json", R"({"ad":1})", "application/json"},
        {"/e", "plain bytes", "application/octet-stream"},
        {"/f.html5", "long extension", "application/octet-stream"},
    };
    // The extension is compared without regard to case, and both JPEG spellings give "image/jpg".
    // No extension, or an unknown one such as "html5", falls back to the generic type and skips no
    // delivery.
    for (const Case& c : cases) {
        rendered.clear();
        load(c.path, 200, c.body);
        ASSERT_EQ(rendered.size(), 1u) << c.path;
        EXPECT_EQ(rendered[0].placement, "Banner");
        EXPECT_EQ(rendered[0].mimeType, c.mimeType) << c.path;
        EXPECT_EQ(rendered[0].bytes, Bytes(c.body.begin(), c.body.end())) << c.path;
        EXPECT_TRUE(view->isLoaded());
        EXPECT_EQ(reports.take(), std::vector<std::string>{"state 3"}) << c.path;
        EXPECT_EQ(server.seen().back().header("User-Agent"), USER_AGENT);
    }
    // Never presented: the game draws it.
    EXPECT_FALSE(view->show());
    EXPECT_FALSE(view->isShowing());
    EXPECT_FALSE(view->hide());
    view->reset();
    EXPECT_FALSE(view->isLoaded());
    // Neither the refused show and hide nor the reset may report a state.
    EXPECT_TRUE(reports.take().empty());
}

TEST_F(RendererViewTest, FailuresAndRefusedContentNeverReportReady) {
    // A failed download or a signature mismatch reports state 4 without calling the callback.
    // Content the game refuses is different: the callback runs, but no state is reported at all.
    // The oversized body exceeds the cache budget by a single byte, which pins the limit.
    struct Case {
        const char* what;
        const char* path;
        int status;
        std::string body;
        bool accepted;
        std::vector<std::string> reports;
    } cases[] = {
        {"a 404", "/a.png", 404, "missing", true, {"state 4"}},
        {"an empty body", "/b.png", 200, "", true, {"state 4"}},
        {"a png that is not one", "/c.png", 200, "<html>", true, {"state 4"}},
        {"a jpeg that is a png", "/d.jpg", 200, PNG, true, {"state 4"}},
        {"content the game refuses", "/e.png", 200, PNG, false, {}},
        {"content over the cache's budget", "/f.json", 200, std::string(RendererView::CACHE_BUDGET + 1, '{'), true,
         {"state 4"}},
    };
    for (const Case& c : cases) {
        accept = c.accepted;
        rendered.clear();
        load(c.path, c.status, c.body);
        EXPECT_EQ(reports.take(), c.reports) << c.what;
        EXPECT_FALSE(view->isLoaded()) << c.what;
        // With accept on, the cases here fail before delivery, so a call is expected only for the
        // one that the game itself refuses.
        EXPECT_EQ(rendered.size(), c.accepted ? 0u : 1u) << c.what;
    }
    // A reply without content loads nothing.
    view->load({{"type", "ad"}});
    // Without a "content" value no download is started, so nothing is left to wait for.
    EXPECT_FALSE(view->isLoading());
}

TEST_F(RendererViewTest, OnlyTheLastAddressAskedForIsReported) {
    server.script({{200, "first"}, {200, PNG}});
    view->load({{"content", server.base() + "/first.json"}});
    view->load({{"content", server.base() + "/second.png"}});
    // The view stays busy until the answer to the latest address is in; the first answer must be
    // dropped on the way, not delivered.
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered[0].mimeType, "image/png");
    EXPECT_EQ(reports.take(), std::vector<std::string>{"state 3"});
    // The same address twice: one report, from the last answer.
    server.script({{200, PNG}, {200, PNG}});
    rendered.clear();
    view->load({{"content", server.base() + "/third.png"}});
    view->load({{"content", server.base() + "/third.png"}});
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    // The extra frames give a late answer from the first request time to surface, which would show
    // up as a second delivery.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(rendered.size(), 1u);
    EXPECT_EQ(reports.take(), std::vector<std::string>{"state 3"});
}

TEST_F(RendererViewTest, EachPlacementCachesInAFolderOfItsOwnThatStaysUnderTheCacheRoot) {
    // A placement name of plain characters is used as it is. One that could leave the cache root,
    // or an empty one, is replaced by its SHA-1, which is always a valid folder name.
    EXPECT_EQ(RendererView::cacheFolderOf("Banner_Top-2"), "Banner_Top-2");
    EXPECT_EQ(RendererView::cacheFolderOf("../escape"), util::sha1("../escape"));
    EXPECT_EQ(RendererView::cacheFolderOf(""), util::sha1(""));
    view = makeView("../escape");
    load("/a.png", 200, PNG);
    EXPECT_EQ(rendered.size(), 1u);
    EXPECT_TRUE(io::CacheFileSystem::isDirectory(util::sha1("../escape")));
}

} // namespace
} // namespace nbx::test
