/*
 * Loads small creatives from a local server into a BRWWebViewController and asks the running page,
 * through JavaScript, what the mraid and Veltra objects do. Calls made in the page come back as
 * lines in reports, and the controller's state comes back to the page as events, so both
 * directions are checked. Neither happens at once: the tests pump GLib and frames until the
 * awaited report or answer is there. A page has to be opened before it is presented or questioned.
 */
#include "webkitgtk/WebKitTestLoop.h"
#include "AdScreens.h"
#include "CoreTestSupport.h"
#include "framework/Overlay.h"
#include "kestra/net/TestServer.h"
#include "pf/WebView.h"
#include "veltra/ads/linux/AdPageScripts.h"
#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ui/Screen.h"
#include "webkitgtk/WebKitLeakSuppressions.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace nbx::ads {
namespace {

// Runs once, before the first test, as the constant is initialised; where it yields false, every
// test of the fixture is skipped.
const bool displayReady = pf::test::useFixtureDisplay();

using Reports = test::PageReports;

// The creative records what its first script sees and every MRAID event.
const char* const MRAID_CREATIVE = R"(<html><head><script>
window.seen = [typeof mraid + ':' + mraid.getState()];
window.errors = [];
mraid.addEventListener('ready', function () { seen.push('ready'); });
mraid.addEventListener('stateChange', function (s) { seen.push('state ' + s); });
mraid.addEventListener('error', function (m, a) { errors.push(a + ': ' + m); });
</script></head><body style="margin:0">ad</body></html>)";

// The handler is put on an object the page does not create itself, so the bindings must be in
// place before the page's first script.
const char* const BINDINGS_CREATIVE = R"(<html><head><script>
Veltra.Platform.WebView.onVisibilityChanged = function (v) { window.visible = v; };
</script></head><body>ad</body></html>)";

class AdPageScriptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest calls TearDown after a skip as well, then with no controller made and the
        // server not started.
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        test::freshAdScreen();
        server.server().Get("/mraid", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(MRAID_CREATIVE, "text/html");
        });
        server.server().Get("/veltra", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(BINDINGS_CREATIVE, "text/html");
        });
        server.start();
    }
    void TearDown() override {
        controller.reset();
        ui::ScreenStack::main().reset();
        ui::Screen::main().reset();
        server.stop();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        // Overlays and screens move on by a sixtieth of a second per step; pumping GLib alone
        // would leave them standing still.
        return pf::test::pumpGLibUntil(done, [] { framework::Overlay::updateAll(1.0f / 60); test::frame(1.0f / 60); });
    }
    void open(const char* standard, const char* path) {
        controller = BRWWebViewController::create(&reports, false);
        // The standard, the properties and the frame are all set before the load, so the page's
        // first script already meets them.
        controller->setRichMediaStandard(standard);
        controller->setUIProperties(R"({"animation":"none"})");
        controller->setFrame(0, 0, 320, 50);
        controller->load(server.url(path));
        ASSERT_TRUE(pumpUntil([&] { return reports.has("loaded YES"); }));
    }
    std::string js(const std::string& script) { return controller->page().evaluate(script).value_or("<none>"); }
    // Evaluates until the page answers expected.
    bool becomes(const std::string& script, const std::string& expected) {
        // The script runs again at each check, so it should only read the page and change nothing.
        return pumpUntil([&] { return js(script) == expected; });
    }

    net::test::TestServer server;
    // The controller is given the address of reports. Declared earlier, reports is destroyed later
    // and outlives it.
    Reports reports;
    std::shared_ptr<BRWWebViewController> controller;
};

TEST_F(AdPageScriptsTest, MraidCreativeGetsReadyThenExpands) {
    open("mraid", "/mraid");
    // The first entry shows that mraid existed, still loading, when the page's first script ran.
    // The move to the default state brings ready but no stateChange, or a "state default" would
    // follow here.
    EXPECT_TRUE(becomes("JSON.stringify(seen)", R"(["object:loading","ready"])"));
    EXPECT_EQ(js("mraid.getState()"), "default");
    EXPECT_EQ(js("mraid.getPlacementType()"), "inline");
    // The sides come the other way round from the portrait bounds of 320 x 480 that freshAdScreen
    // sets.
    EXPECT_EQ(js("JSON.stringify(mraid.getScreenSize())"), R"({"width":480,"height":320})");
    EXPECT_EQ(js("String(mraid.supports('inlineVideo'))"), "true");
    controller->present();
    EXPECT_TRUE(becomes("String(mraid.isViewable())", "true"));
    js("mraid.expand(); 'ok'");
    // The controller reports the expansion first; the page's own state is then polled, as it may
    // follow a little later.
    ASSERT_TRUE(pumpUntil([&] { return reports.has("expanded"); }));
    EXPECT_TRUE(becomes("mraid.getState()", "expanded"));
    EXPECT_EQ(js("getComputedStyle(document.documentElement).backgroundColor"), "rgba(0, 0, 0, 0.5)");
    EXPECT_EQ(js("seen[seen.length - 1]"), "state expanded");
    js("mraid.close(); 'ok'");
    ASSERT_TRUE(pumpUntil([&] { return reports.has("collapsed"); }));
    // Closing an expanded ad takes it back to its default state instead of hiding it.
    EXPECT_TRUE(becomes("seen[seen.length - 1]", "state default"));
}

TEST_F(AdPageScriptsTest, MraidPageOperationsAndTheirErrors) {
    open("mraid", "/mraid");
    // Each script leaves one string as its value. Where an error is expected, errors.pop() takes
    // the newest one that the creative's listener stored, written as "action: message".
    struct Case {
        const char* script;
        const char* answer;
    } cases[] = {
        {"mraid.setResizeProperties({width: 40, height: 60}); errors.pop()",
         "setResizeProperties: Value of property width<40> is not valid type."},
        {"mraid.resize(); errors.pop()", "resize: Resize properties are not set"},
        {"mraid.setResizeProperties({depth: 1}); errors.pop()",
         "setResizeProperties: Invalid property specified - depth."},
        {"mraid.setExpandProperties({isModal: false, width: 10}); JSON.stringify(mraid.getExpandProperties())",
         R"({"width":10,"height":320,"useCustomClose":false,"isModal":true})"},
        {"mraid.setExpandProperties({useCustomClose: 'yes'}); errors.pop()",
         "setExpandProperties: Value of property useCustomClose<yes> is not valid type."},
        {"var f = function () {}; mraid.addEventListener('sizeChange', f);"
         "mraid.addEventListener('sizeChange', function () {}); mraid.removeEventListener('sizeChange', f);"
         "mraid.removeEventListener('sizeChange', f); errors.pop()",
         "removeEventListener: No listeners currently registered for event"},
        {"mraid.addEventListener('resize', function () {}); errors.pop()", "addEventListener: Unknown event: resize"},
        {"mraid.addEventListener('ready'); errors.pop()", "addEventListener: Both event and listener are required."},
        {"mraid.removeEventListener(); errors.pop()", "removeEventListener: Must specify an event."},
        {"mraid.open(''); errors.pop()", "open: URL is required."},
        {"mraid.setOrientationProperties({}); errors.pop()", "setOrientationProperties: setOrientationProperties not supported"},
        {"mraid.createCalendarEvent({}); errors.pop()", "createCalendarEvent: createCalendarEvent is not supported"},
        {"mraid.storePicture('x'); errors.pop()", "storePicture: storePicture is not supported"},
        {"mraid.addEventListener('viewableChange', function () { throw 1; });"
         "mraid.addEventListener('viewableChange', function () { throw 1; });"
         "mraidbridge.fireChangeEvent({viewable: 'x'}); String(mraid.isViewable())",
         "x"},
        {"mraid.getVersion() + mraid.VERSION + mraid.CLOSE_BUTTON_POSITION.BOTTOMCENTER", "2.02.0bottom-center"},
    };
    // All cases run in order on one page and share its state. The resize case relies on this: the
    // properties rejected just before it must not have been kept. In the listener case the second
    // removal of f fails although another sizeChange listener is still registered, so listeners
    // are matched by function, not by event alone.
    for (const Case& c : cases)
        EXPECT_EQ(js(c.script), c.answer) << c.script;
}

TEST_F(AdPageScriptsTest, BindingsSendWholeIdsAndKeepThePagesObjects) {
    open("veltra", "/veltra");
    // The ids hold characters that separate or escape parts of a URL, and one beyond ASCII; an id
    // cut at "&" or decoded wrongly would not match the reports below.
    js("Veltra.Brellow.Ads.trackClick('a&b=c%'); Veltra.Brellow.Ads.trackImpression('\\u20ac'); 'ok'");
    // The impression is the later of the two calls, so once it has arrived the click is checked
    // without another wait.
    ASSERT_TRUE(pumpUntil([&] { return reports.has("track impression \xE2\x82\xAC"); }));
    EXPECT_TRUE(reports.has("track click a&b=c%"));
    controller->present();
    EXPECT_TRUE(becomes("String(window.visible)", "true"));
    // Running the bindings again keeps what the page put into them.
    js(std::string(AD_BINDINGS_SCRIPT).append("; 'ok'"));
    // Had the second run put a new WebView object in place of the old one, the page's handler
    // would be gone.
    EXPECT_EQ(js("typeof Veltra.Platform.WebView.onVisibilityChanged"), "function");
}

} // namespace
} // namespace nbx::ads
