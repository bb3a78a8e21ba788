/*
 * Opens the in-app browser on fake pages and a stepped screen, then plays the page's part by
 * calling the controller's load callbacks directly. The fixture records alerts through its own
 * presenter and answers them from a queue, and it counts how often the closed callback ran.
 * Presenting and closing take a transition, so tests step the clock before they look at the
 * outcome. The pages, the alert presenter, the clipboard and the screen stack are shared state,
 * which the fixture sets up and clears around its tests. A drawing test at the end checks the
 * toolbar's pixels.
 */
#include "ScreenDriver.h"
#include "../AdTestPages.h"
#include "UiCapture.h"

#include "pf/AlertBox.h"
#include "pf/Clipboard.h"
#include "veltra/ads/EmbeddedBrowser.h"
#include "veltra/ads/linux/BRWBrowserController.h"
#include "veltra/ui/ActivityIndicator.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nbx::ads {
namespace {

// The fixture's members are used across the tests; load() comes before present() in open(), and a
// test that needs the moment during the presentation builds the browser itself.
class BRWBrowserControllerTest : public ::testing::Test {
protected:
    BRWBrowserControllerTest() : driver(screenInfo(ui::Idiom::PHONE)) {
        // Alerts wait for the answers the test queues and are recorded as they are shown.
        pf::AlertBox::setPresenter([this, queue = pf::AlertBox::answerQueue()](const pf::AlertBox::Shown& shown) {
            // An alert without an answer is presented again on a later round. It is recorded once:
            // a new entry is made if the list is empty, the title differs, or the last alert is no
            // longer waiting.
            if (alerts.empty() || alerts.back().title != shown.title || !lastWaiting) alerts.push_back(shown);
            const int answer = queue(shown);
            // An answer of -2 means that the queue held none, so the alert goes on waiting.
            lastWaiting = answer == -2;
            return answer;
        });
        // The clipboard outlives a test, so text copied by an earlier one is cleared.
        pf::Clipboard::setText("");
    }
    ~BRWBrowserControllerTest() override {
        // The browser goes before the stack it is presented on is reset. The presenter is removed
        // last because it captures this fixture and must not be called after it is gone.
        browser.reset();
        ui::ScreenStack::main().reset();
        pf::AlertBox::setPresenter({});
    }
    static ui::ScreenInfo screenInfo(ui::Idiom idiom) {
        ui::ScreenInfo info;
        info.portraitBounds = {320, 480};
        info.idiom = idiom;
        return info;
    }
    // A little longer than a transition, so that its last call has run.
    static void runTransition() { test::ScreenDriver::runFor(ui::ScreenStack::transitionSeconds() + 0.1); }
    void open(const std::string& url = "https://example.test/a") {
        // When open() is called again, the new browser is built before the old one is destroyed,
        // as the assignment replaces it afterwards.
        browser = std::make_unique<EmbeddedBrowser>([this] { ++hidden; });
        browser->load(url);
        browser->present();
        runTransition();
    }
    BRWBrowserController& controller() { return browser->controller(); }
    // This is the first page in the list, so a test that opens several browsers has to clear the
    // list before each one. With no page made, at() throws.
    pf::test::TestPage& page() { return *pages.at(0); }
    // The alerts shown by now, the first one answered with index (none: left waiting).
    void showAlerts(std::optional<int> answer = std::nullopt) {
        // The answer is queued before the alerts are shown, so the round that follows finds it.
        // Indexes follow the order of the buttons, from 0.
        if (answer) pf::AlertBox::queueAnswer(*answer);
        pf::AlertBox::showPending();
    }

    test::ScreenDriver driver;
    nbx::test::AdTestPages testPages;
    // A reference to the list inside testPages, which therefore has to be declared first.
    std::vector<pf::test::TestPage*>& pages = testPages.pages;
    std::vector<pf::AlertBox::Shown> alerts;
    bool lastWaiting = false;
    int hidden = 0;
    std::unique_ptr<EmbeddedBrowser> browser;
};

TEST_F(BRWBrowserControllerTest, TheToolbarAndThePageAreLaidOutOverTheScreen) {
    open();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(ui::ScreenStack::main().top().view().subviews().size(), 1u);
    // The bar takes the top 44 points and the page the remaining 436 of 480. Buttons of 30 are
    // centred in the bar, (44 - 30) / 2 = 7, and the four on the right stand 45 apart, a gap of
    // 15, ending 15 before the edge at 320. The spinner of 20 is centred the same way at 12.
    EXPECT_EQ(controller().toolbar().frame(), (ui::Rect{0, 0, 320, 44}));
    EXPECT_EQ(controller().toolbar().backgroundColor(), ui::Color::black());
    const pf::PageFrame frame = page().frame;
    EXPECT_EQ((ui::Rect{frame.x, frame.y, frame.width, frame.height}), (ui::Rect{0, 44, 320, 436}));
    EXPECT_EQ(page().alpha, 1);
    const struct {
        ui::Button& button;
        double x;
        const char* image;
    } buttons[] = {
        {controller().closeButton(), 15, "ads_browser_back"},
        {controller().refreshButton(), 140, "ads_browser_refresh"},
        {controller().backButton(), 185, "ads_browser_backward"},
        {controller().forwardButton(), 230, "ads_browser_forward"},
        {controller().actionButton(), 275, "ads_browser_open_in_browser"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.image);
        EXPECT_EQ(b.button.frame(), (ui::Rect{b.x, 7, 30, 30}));
        EXPECT_EQ(b.button.backgroundImage(ui::Button::NORMAL).name, b.image);
        EXPECT_EQ(b.button.backgroundImage(ui::Button::HIGHLIGHTED).name, std::string(b.image).append("_down"));
    }
    EXPECT_EQ(controller().spinner().frame(), (ui::Rect{100, 12, 20, 20}));
    // Touches over the page are the page's; those on the toolbar are the browser's.
    ui::View& root = ui::Screen::main().root();
    // The point (160, 200) falls through to the root view, so the browser's own view must not
    // claim it. The point (30, 22) is the middle of the close button.
    EXPECT_EQ(root.hitTest({160, 200}), &root);
    EXPECT_EQ(root.hitTest({30, 22}), &controller().closeButton());
}

TEST_F(BRWBrowserControllerTest, AnAddressWithoutSchemeLoadsAsHttpsAndIsCopiedAsGiven) {
    const std::pair<const char*, const char*> cases[] = {
        {"example.test/a", "https://example.test/a"},
        {"http://example.test/b", "http://example.test/b"},
        {"HTTPS://example.test/c?d=1", "HTTPS://example.test/c?d=1"},
        {"127.0.0.1:8080/x", "https://127.0.0.1:8080/x"},
    };
    for (const auto& [given, loaded] : cases) {
        SCOPED_TRACE(given);
        pages.clear();
        open(given);
        ASSERT_EQ(page().loads, std::vector<std::string>{loaded});
        EXPECT_EQ(controller().url(), given);
        controller().actionTapped();
        // Index 1 is "Copy link"; the clipboard gets the text as given, without the added https.
        showAlerts(1);
        EXPECT_EQ(pf::Clipboard::getText(), given);
    }
}

TEST_F(BRWBrowserControllerTest, HistoryAndPendingLoadsDriveTheToolbar) {
    open();
    auto& c = controller();
    EXPECT_FALSE(c.backButton().isEnabled());
    EXPECT_FALSE(c.forwardButton().isEnabled());
    EXPECT_FALSE(c.spinner().isAnimating());
    EXPECT_TRUE(c.spinner().isHidden());

    // The two starts make the pending count 2. The finish takes it to 1 and the spinner keeps
    // turning; the cancelled failure takes it to 0 and stops it.
    c.didStartLoad();
    c.didStartLoad();
    EXPECT_TRUE(c.spinner().isAnimating());
    // The fake page's history changes here, but the button follows at the next callback, not by
    // itself.
    page().back = true;
    c.didFinishLoad();
    EXPECT_TRUE(c.backButton().isEnabled());
    EXPECT_TRUE(c.spinner().isAnimating());
    c.didFailLoadWithError(true, "cancelled");
    EXPECT_FALSE(c.spinner().isAnimating());
    // An end without a start never takes the count below 0.
    c.didFinishLoad();
    c.didStartLoad();
    // Had the extra finish taken the count to -1, this start would give 0 and the spinner would
    // stay off.
    EXPECT_EQ(c.pendingLoads(), 1);

    driver.tap(c.backButton());
    page().forward = true;
    // A navigation decision brings the toolbar up to date too.
    EXPECT_TRUE(c.shouldStartLoad("https://example.test/a", false));
    EXPECT_TRUE(c.forwardButton().isEnabled());
    driver.tap(c.forwardButton());
    driver.tap(c.refreshButton());
    // The fake page notes history moves among its loads and counts reloads separately.
    EXPECT_EQ(page().loads, (std::vector<std::string>{"https://example.test/a", "back", "forward"}));
    EXPECT_EQ(page().reloads, 1);
}

TEST_F(BRWBrowserControllerTest, FailedLoadsShowOneAlertAtATimeAndCancelledOnesNone) {
    open();
    auto& c = controller();
    // The first argument marks a cancelled load, which is not worth an alert.
    c.didFailLoadWithError(true, "interrupted");
    showAlerts();
    EXPECT_TRUE(alerts.empty());

    c.didStartLoad();
    c.didFailLoadWithError(false, "Could not resolve host");
    // This failure comes while the first alert is still unanswered, so it is dropped and not
    // queued: the next alert recorded below is "Third". It also has no start of its own, and the
    // count still ends at 0.
    c.didFailLoadWithError(false, "Again");
    showAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Error");
    EXPECT_EQ(alerts[0].message, "Could not resolve host");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(c.pendingLoads(), 0);
    // Once answered, the next failure is told again.
    showAlerts(0);
    c.didFailLoadWithError(false, "Third");
    showAlerts(0);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, "Third");
}

TEST_F(BRWBrowserControllerTest, LinksTheLauncherOpensLeaveAndCloseTheBrowser) {
    open();
    auto& c = controller();
    // The mailto address comes last because it closes the browser, while the ones before it load
    // in the page and leave it open.
    const struct {
        const char* url;
        bool loadsInPage;
    } cases[] = {
        {"http://example.test/", true}, {"https://example.test/", true}, {"tel:+15550100", true},
        {"itms-apps://app/1", true},    {"about:blank", true},           {"mailto:ads@example.test", false},
    };
    for (const auto& n : cases) EXPECT_EQ(c.shouldStartLoad(n.url, true), n.loadsInPage) << n.url;
    // The list holds the one address, so none of those loaded in the page was handed to the
    // launcher as well.
    EXPECT_EQ(driver.opened, std::vector<std::string>{"mailto:ads@example.test"});
    EXPECT_EQ(page().stops, 1);
    // The page stops loading at once, but the closed callback waits for the end of the transition.
    EXPECT_EQ(hidden, 0);
    runTransition();
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(c.presentingViewController(), nullptr);
}

TEST_F(BRWBrowserControllerTest, TheShareSheetOpensOrCopiesTheAddressAsGiven) {
    open("https://example.test/shared?x=1");
    auto& c = controller();
    driver.tap(c.actionButton());
    // A second tap while the sheet is up adds no second sheet.
    driver.tap(c.actionButton());
    showAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Open in browser", "Copy link", "Cancel"}));
    showAlerts(2);
    EXPECT_TRUE(driver.opened.empty());
    EXPECT_EQ(pf::Clipboard::getText(), "");

    c.actionTapped();
    showAlerts(0);
    EXPECT_EQ(driver.opened, std::vector<std::string>{"https://example.test/shared?x=1"});
    c.actionTapped();
    showAlerts(1);
    EXPECT_EQ(pf::Clipboard::getText(), "https://example.test/shared?x=1");
    // The first sheet was shown unanswered and then cancelled, which counts as one; the two later
    // ones make three. Using the sheet does not close the browser.
    EXPECT_EQ(alerts.size(), 3u);
    EXPECT_EQ(hidden, 0);
}

TEST_F(BRWBrowserControllerTest, ThePadSheetHasNoCancel) {
    // The idiom is set before the browser opens and the sheet is built.
    ui::Screen::main().setInfo(screenInfo(ui::Idiom::PAD));
    open();
    controller().actionTapped();
    showAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Open in browser", "Copy link"}));
}

TEST_F(BRWBrowserControllerTest, ADismissDuringThePresentationClosesRightAfterItAppeared) {
    browser = std::make_unique<EmbeddedBrowser>([this] { ++hidden; });
    browser->load("example.test");
    browser->present();
    auto& c = controller();
    // A dismissal in the middle of the presentation cannot take effect yet; it is remembered. The
    // first transition ends the appearance, the second the disappearance, and the callback runs
    // after that.
    c.dismiss();
    test::frame(0);
    EXPECT_EQ(c.presentingViewController(), &ui::ScreenStack::main().root());
    runTransition();
    // It appeared, then went at once.
    EXPECT_EQ(c.presentingViewController(), nullptr);
    EXPECT_EQ(hidden, 0);
    runTransition();
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(page().alpha, 0);
}

TEST_F(BRWBrowserControllerTest, TheClosedCallbackRunsAfterTheDisappearanceOnce) {
    open();
    auto& c = controller();
    c.didStartLoad();
    driver.tap(c.closeButton());
    // Closing stops the page and clears the pending count, so the load started above leaves no
    // spinner turning although its end is never reported.
    EXPECT_EQ(page().stops, 1);
    EXPECT_EQ(c.pendingLoads(), 0);
    EXPECT_FALSE(c.spinner().isAnimating());
    // A second close while it goes changes nothing.
    c.closeTapped();
    test::frame(0);
    EXPECT_EQ(hidden, 0);
    runTransition();
    EXPECT_EQ(hidden, 1);
    // One more second would bring out a late second call of the callback.
    test::ScreenDriver::runFor(1);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(ui::ScreenStack::main().top().view().subviews().size(), 0u);
}

class BRWBrowserDrawing : public test::UiBundle {};

TEST_F(BRWBrowserDrawing, TheToolbarIsDrawnOverThePageArea) {
    test::copyAdImages(bundle);
    test::ScreenDriver driver;
    nbx::test::AdTestPages pages;
    test::UiCanvas canvas(320, 480);
    EmbeddedBrowser browser([] {});
    browser.load("https://example.test/");
    browser.present();
    // One second of frames carries the presentation to its end before anything is drawn.
    for (int i = 0; i < 20; ++i) test::frame(0.05f);
    BRWBrowserController& c = browser.controller();
    // A pending load makes the spinner visible for the first drawing.
    c.didStartLoad();
    const uint32_t backdrop = 0xff2060a0;
    const std::array<int, 4> plain{0x20, 0x60, 0xa0, 0xff};
    canvas.draw(backdrop);
    canvas.capture("ads_browser_loading");
    EXPECT_EQ(canvas.pixel(60, 3), (std::array<int, 4>{0, 0, 0, 255})) << "the bar is black";
    // The browser draws nothing over the page, so the backdrop has to come through unchanged
    // there.
    EXPECT_EQ(canvas.inked(0, 44, 320, 436, plain), 0) << "the page's area is left to the page below";
    // Inside the bar the pixels are compared with its black background instead of the backdrop.
    const std::array<int, 4> black{0, 0, 0, 255};
    for (const int x : {15, 140, 185, 230, 275})
        EXPECT_GT(canvas.inked(x, 7, 30, 30, black), 60) << "the button at " << x;
    EXPECT_GT(canvas.inked(100, 12, 20, 20, black), 30) << "the spinner";
    // This is the gap between the close button, which ends at 45, and the spinner, which starts at
    // 100.
    EXPECT_EQ(canvas.inked(50, 0, 40, 44, black), 0);
    c.didFinishLoad();
    canvas.draw(backdrop);
    EXPECT_EQ(canvas.inked(100, 12, 20, 20, black), 0) << "no spinner once loaded";
}

} // namespace
} // namespace nbx::ads
