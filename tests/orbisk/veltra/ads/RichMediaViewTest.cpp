/*
 * Checks the view that shows ads as web pages, using fake pages that record what they are asked to
 * load and let the test play the browser's part. A reply becomes either an address to load or
 * generated HTML, the test reports the page as finished, and show and hide then run through the
 * virtual screen as frames pass. What the view tells its listener is written down as short
 * strings, so whole sequences can be compared. Page scripts talk back through js-call addresses,
 * which the view intercepts instead of loading.
 */
#include "ScreenDriver.h"
#include "AdTestPages.h"

#include "lang/Analytics.h"
#include "veltra/ads/RichMediaView.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

namespace nbx::ads {
namespace {

// Turns each report into one line, so that order and arguments are checked together. The two empty
// handlers leave video clicks and tracking addresses out of the expected lists.
struct Recorder : ViewListener {
    void onAdStateChanged(View*, int state) override { events.push_back(std::string("state ").append(std::to_string(state))); }
    void onAdSizeChanged(View*, int w, int h) override {
        events.push_back(std::string("size ").append(std::to_string(w)).append("x").append(std::to_string(h)));
    }
    void onAdClicked(View*, const std::string& id) override { events.push_back(std::string("click ").append(id)); }
    void onVideoClicked(View*, int, const std::string&) override {}
    void onAdImpression(View*, const std::string& id) override { events.push_back(std::string("impression ").append(id)); }
    void onVideoEnded(View*, int percent, const std::string& id) override {
        events.push_back(std::string("video ").append(std::to_string(percent)).append(" ").append(id));
    }
    void onTrackingUrl(View*, const std::string&) override {}
    void onUrlOpenRequest(View*, const std::string& url, bool embeddable) override {
        events.push_back(std::string("open ").append(url).append(embeddable ? " embeddable" : ""));
    }
    std::vector<std::string> events;
};

class RichMediaViewTest : public ::testing::Test {
protected:
    // The view reports to the recorder through a plain pointer, so it is released while the
    // recorder still exists.
    ~RichMediaViewTest() override { view = nullptr; }
    static void runFor(double seconds) {
        // One frame more than the time needs: 1 second gives 31 frames of 1/30 s, so an animation
        // of exactly that length has ended despite rounding.
        for (int i = 0; i < static_cast<int>(seconds * 30) + 1; ++i)
            test::frame(1.0f / 30);
    }
    // A view of the placement loaded with params (over a banner reply) and its page loaded.
    void loaded(View::Params params, const std::string& placement = "Banner") {
        View::Params reply = {{"type", "ad"},       {"adType", "banner"}, {"contentType", "inline-rich-media"},
                              {"content", "<p>ad</p>"}, {"track", "true"}};
        // The caller's values replace the defaults, so a test names only what differs from an
        // inline banner.
        for (auto& [k, v] : params)
            reply[k] = v;
        // An existing view is used again and placement is then ignored; a test that wants a fresh
        // one sets view to null first.
        if (!view) view = new RichMediaView(&recorder, placement, 0, 100, 320, 50, 2);
        view->load(reply);
        // The fake page loads nothing by itself, so the end of loading has to be announced by hand
        // before the view can be ready.
        pages.back()->delegate->didFinishLoad();
    }
    pf::WebViewPageDelegate& page() { return *pages.back()->delegate; }

    test::ScreenDriver driver;
    nbx::test::AdTestPages testPages;
    // Refers to the list inside testPages, so it must be declared after it.
    std::vector<pf::test::TestPage*>& pages = testPages.pages;
    Recorder recorder;
    lang::Ptr<RichMediaView> view;
};

TEST_F(RichMediaViewTest, SupportedReplies) {
    // All three values must fit. Each refused case has a single wrong one: the ad type "video",
    // the type "ads" and the content type "vast".
    struct Case {
        const char *type, *adType, *contentType;
        bool supported;
    } cases[] = {{"ad", "banner", "rich-media", true},       {"ad", "expandable", "image", true},
                 {"ad", "interstitial", "inline-rich-media", true}, {"ad", "video", "rich-media", false},
                 {"ads", "banner", "image", false},          {"ad", "banner", "vast", false}};
    for (const Case& c : cases)
        EXPECT_EQ(RichMediaView::isSupported({{"type", c.type}, {"adType", c.adType}, {"contentType", c.contentType}}),
                  c.supported)
            << c.adType << " " << c.contentType;
}

TEST_F(RichMediaViewTest, PageTemplate) {
    EXPECT_EQ(RichMediaView::buildPage("X", false),
              "<html><head><meta name=\"viewport\" content=\"initial-scale=1, user-scalable=no\" /><style "
              "type=\"text/css\">html{margin:0;padding:0;border:0;}body{margin:0;padding:0;border:0;-webkit-user-"
              "select:none;-webkit-touch-callout:none;-webkit-tap-highlight-color: rgba(0,0,0,0);}</style></head>"
              "<body>X</body></html>");
    // The second form stretches the page to full size and puts the content into a one-cell table,
    // which centres it both ways.
    EXPECT_EQ(RichMediaView::buildPage("X", true),
              "<html><head><meta name=\"viewport\" content=\"initial-scale=1, user-scalable=no\" /><style "
              "type=\"text/css\">html{height:100%;width:100%;margin:0;padding:0;border:0;}body{height:100%;width:"
              "100%;margin:0;padding:0;border:0;-webkit-user-select:none;-webkit-touch-callout:none;-webkit-tap-"
              "highlight-color: rgba(0,0,0,0);}</style></head><body><table style='height:100%;width:100%;margin:0;"
              "padding:0;border:0'><tr><td style='vertical-align:middle;text-align:center'>X</td></tr></table>"
              "</body></html>");
    // Both addresses end up inside quoted attributes, so ampersands, quotes and angle brackets
    // must be escaped or they would end the attribute early.
    EXPECT_EQ(RichMediaView::imageAnchor("http://a/?x=1&y=\"2\"", "http://i/<b>.png"),
              "<a href=\"http://a/?x=1&amp;y=&quot;2&quot;\" target=\"_blank\"><img "
              "src=\"http://i/&lt;b&gt;.png\"/></a>");
}

TEST_F(RichMediaViewTest, MraidScriptTest) {
    // The file name counts only inside the attributes of a script tag, not in text, in another
    // element or in a script's body. Later script tags are searched too, and input cut off within
    // a tag gives false rather than running past the end.
    struct Case {
        const char* content;
        bool includes;
    } cases[] = {
        {"<script src=\"mraid.js\"></script>", true},
        {"<script type='text/javascript' src='http://x/mraid.js'></script><p>", true},
        {"mraid.js", false},
        {"<p>mraid.js</p>", false},
        {"<script>var s='mraid.js'</script>", false},
        {"<script src=mraid.js>", false},
        {"<script>x</script> mraid.js", false},
        {"<scrip mraid.js", false},
        {"<script", false},
        {"", false},
        {"<script src=\"a.js\"></script><script src=\"mraid.js\"></script>", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RichMediaView::includesMraidScript(c.content), c.includes) << c.content;
}

TEST_F(RichMediaViewTest, LoadsByContentType) {
    // For "rich-media" the content is an address that is loaded directly, so no HTML is generated.
    loaded({{"contentType", "rich-media"}, {"content", "http://127.0.0.1/ad"}});
    EXPECT_EQ(pages.back()->loads, std::vector<std::string>{"http://127.0.0.1/ad"});
    EXPECT_TRUE(pages.back()->html.empty());
    // A banner's frame is set once, in points.
    EXPECT_EQ(pages.back()->frame.y, 100);
    EXPECT_EQ(pages.back()->zoom, 2);
    loaded({{"content", "<b>x</b>"}});
    // Further loads reuse the first web page rather than creating another.
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages.back()->html, RichMediaView::buildPage("<b>x</b>", false));
    loaded({{"contentType", "image"}, {"content", "http://i/a.png"}, {"link", "http://l/"}});
    EXPECT_EQ(pages.back()->html, RichMediaView::buildPage(RichMediaView::imageAnchor("http://l/", "http://i/a.png"), false));
    EXPECT_EQ(view->page(), "http://i/a.png");
    // Missing content: nothing at all.
    recorder.events.clear();
    // Without content the load is dropped before any state changes, so not even a failure is
    // reported.
    view->load({{"contentType", "image"}});
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(view->isLoading());
}

TEST_F(RichMediaViewTest, ShowCountsAndResetsAfterTheLastDisplay) {
    loaded({{"adDisplayTimes", "2"}});
    EXPECT_EQ(recorder.events, std::vector<std::string>{"state 3"});
    recorder.events.clear();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(view->show());
        // A second show while the ad is up is refused and must not use up one of the two displays.
        EXPECT_FALSE(view->show());
        EXPECT_TRUE(view->hide());
        runFor(1);
    }
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"size 320x50", "state 1", "impression ", "state 0",
                                                         "size 0x0", "size 320x50", "state 1", "impression ",
                                                         "state 0", "size 0x0"}));
    // The second hide used up the last display, so the view has dropped its page and can't be
    // shown until another load.
    EXPECT_EQ(view->webView(), nullptr);
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(view->show());

    view = nullptr;
    // "2x" is not a number, so no limit applies: the third round would fail if the leading 2 were
    // taken.
    loaded({{"adDisplayTimes", "2x"}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(view->show()) << i;
        view->hide();
        runFor(1);
    }
}

// The two interstitials differ only in content. An image can be hidden by the caller, while inline
// rich media refuses and stays until something in the page closes it.
TEST_F(RichMediaViewTest, InterstitialsHideOnlyImages) {
    loaded({{"adType", "interstitial"}, {"contentType", "image"}, {"content", "http://i/a.png"}});
    ASSERT_TRUE(view->show());
    runFor(1);
    EXPECT_TRUE(view->hide());
    view = nullptr;
    loaded({{"adType", "interstitial"}});
    ASSERT_TRUE(view->show());
    runFor(1);
    EXPECT_FALSE(view->hide());
}

TEST_F(RichMediaViewTest, PageReports) {
    struct Events : lang::analytics::Listener {
        void onEvent(const lang::analytics::EventRecord& e) override {
            names.push_back(std::string(e.name).append(" ").append(e.params.at("placement")));
        }
        std::vector<std::string> names;
    } analytics;
    // The listener is a local object, so it is removed again as soon as the custom events have
    // been sent.
    lang::analytics::addListener(&analytics);
    loaded({{"adType", "interstitial"}, {"linkEmbeddable", "true"}, {"richMediaStandard", "veltra"}});
    page().didFinishLoad();
    ASSERT_TRUE(view->show());
    runFor(1);
    recorder.events.clear();
    page().shouldStartLoad("js-call:track?type=impression&id=i1", false);
    page().shouldStartLoad("js-call:track?type=click&id=c1", false);
    // The decoded id contains a space, which makes it an invalid event name, so it is dropped;
    // "level.won:3" shows that dots and colons are allowed.
    page().shouldStartLoad("js-call:track?type=custom&id=bad%20name", false);
    page().shouldStartLoad("js-call:track?type=custom&id=level.won:3", false);
    lang::analytics::removeListener(&analytics);
    EXPECT_EQ(analytics.names, std::vector<std::string>{"level.won:3 Banner"});
    // An unknown type is swallowed without a report, and the address is not opened either.
    page().shouldStartLoad("js-call:track?type=other&id=x", false);
    // A tapped link reports a click with an empty id first and then the request to open it. The
    // "embeddable" mark comes from "linkEmbeddable" in the reply.
    page().shouldStartLoad("http://l/", true);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"impression i1", "click c1", "click ", "open http://l/ embeddable"}));
    // The click dismissed the interstitial.
    runFor(1);
    EXPECT_EQ(recorder.events.back(), "state 0");
    EXPECT_FALSE(view->isShowing());
}

TEST_F(RichMediaViewTest, ExpandVideoAndCollapseReports) {
    loaded({{"richMediaStandard", "mraid"}});
    // Not shown: an expand is not reported.
    view->onWebViewExpanded(*view->webView());
    ASSERT_TRUE(view->show());
    runFor(1);
    recorder.events.clear();
    view->onWebViewExpanded(*view->webView());
    view->onVideoStarted(*view->webView());
    // The percentage is cut to a whole number, not rounded, so 99.9 is reported as 99 and not as a
    // finished video.
    view->onVideoEnded(*view->webView(), "v1", 99.9f);
    view->onWebViewCollapsed(*view->webView());
    // The test never calls hide: the closing "state 0" and "size 0x0" follow from the page's own
    // callbacks once the frames have run.
    runFor(1);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"state 2", "state 2", "video 99 v1", "state 1", "state 0",
                                                         "size 0x0"}));
}

} // namespace
} // namespace nbx::ads
