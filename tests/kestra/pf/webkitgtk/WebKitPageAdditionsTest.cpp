/*
 * Drives a page made directly by WebView::makePage, with no WebView around it, against a local
 * HTTP server. Load results reach the delegate's counters while GLib is pumped, so each test waits
 * for a counter to move before it asks the page anything. The tests check that an added script
 * runs ahead of the page's own and that zoom narrows the layout.
 */
#include "WebKitTestLoop.h"
#include "framework/Overlay.h"
#include "kestra/net/TestServer.h"
#include "pf/WebView.h"
#include "pf/WebViewPage.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace pf::test {
namespace {

// Set during static initialisation, so DISPLAY is in place before SetUp() first asks about GTK.
const bool displayReady = pf::test::useFixtureDisplay();

struct Loads : WebViewPageDelegate {
    bool shouldStartLoad(const std::string&, bool) override { return true; }
    void didFinishLoad() override { ++finished; }
    void didFailLoad(bool) override { ++failed; }
    int finished = 0, failed = 0;
};

class WebKitPageAdditionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displayReady || !WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><script>window.order = (window.order || []).concat(['page']);</script>"
                            "</head><body style='margin:0'>page</body></html>",
                            "text/html");
        });
        server.start();
        page = WebView::makePage(0, 0, 200, 100, false);
        page->setDelegate(&loads);
    }
    void TearDown() override {
        // The page goes first, while the delegate it points at still exists.
        page.reset();
        server.stop();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] { framework::Overlay::updateAll(1.0f / 60); });
    }
    void load() {
        // A check for a nonzero count would pass at once on a second load() in the same test.
        const int before = loads.finished;
        page->loadURL(server.url("/page"));
        ASSERT_TRUE(pumpUntil([&] { return loads.finished > before; }));
    }

    net::test::TestServer server;
    Loads loads;
    std::unique_ptr<WebViewPage> page;
};

TEST_F(WebKitPageAdditionsTest, DocumentStartScriptsRunBeforeThePagesOwn) {
    page->addUserScript("window.order = ['user'];");
    load();
    // In the opposite order the added script would overwrite the array and leave only user.
    EXPECT_EQ(page->evaluate("JSON.stringify(window.order)").value_or(""), "[\"user\",\"page\"]");
    // Every later document gets it again.
    load();
    EXPECT_EQ(page->evaluate("JSON.stringify(window.order)").value_or(""), "[\"user\",\"page\"]");
}

TEST_F(WebKitPageAdditionsTest, ZoomScalesTheLayout) {
    load();
    EXPECT_EQ(page->evaluate("String(window.innerWidth)").value_or(""), "200");
    page->setZoom(2);
    // 200 pixels at zoom 2 leave 100 CSS pixels.
    ASSERT_TRUE(pumpUntil([&] { return page->evaluate("String(window.innerWidth)").value_or("") == "100"; }));
}

} // namespace
} // namespace pf::test
