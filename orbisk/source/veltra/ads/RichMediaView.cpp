/*
 * Shows an ad in a web view, from an HTML snippet, an image address or a page address, and turns
 * the web view's events into listener calls. load picks the form by contentType and starts
 * loading, onWebViewPageLoaded settles whether the page is usable, show presents it within the
 * display limit, and onWebViewHidden ends the showing. The web view is made by the first load and
 * kept for later ones until reset drops it.
 */
#include "veltra/ads/RichMediaView.h"

#include "lang/Analytics.h"
#include "lang/Log.h"
#include "veltra/ads/ReplyValues.h"

#include <algorithm>
#include <cmath>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/RichMediaView";

// One pass over the input, so an ampersand that a replacement brings in is not replaced again.
// Both kinds of quotes are covered, so the result fits an attribute quoted either way.
std::string attribute(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append("&#39;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace

RichMediaView::RichMediaView(ViewListener* listener, const std::string& placement, int x, int y, int width,
                             int height, float scale)
    : View(listener), m_placement(placement), m_x(x), m_y(y), m_width(width), m_height(height), m_scale(scale) {
    m_reuseTest = &RichMediaView::isSupported;
}

RichMediaView::~RichMediaView() = default;

bool RichMediaView::isSupported(const Params& params) {
    const std::string adType = replyValue(params, "adType"), contentType = replyValue(params, "contentType");
    return replyValue(params, "type") == "ad" &&
           (adType == "banner" || adType == "expandable" || adType == "interstitial") &&
           (contentType == "rich-media" || contentType == "image" || contentType == "inline-rich-media");
}

// With fill, html and body both get the full height, because the table's 100% is measured against
// its parents; the table then centres the content. Without it the content keeps its own size at
// the top left.
std::string RichMediaView::buildPage(const std::string& content, bool fill) {
    const char* const size = fill ? "height:100%;width:100%;" : "";
    return std::string("<html><head><meta name=\"viewport\" content=\"initial-scale=1, user-scalable=no\" />"
                       "<style type=\"text/css\">html{")
        .append(size)
        .append("margin:0;padding:0;border:0;}body{")
        .append(size)
        .append("margin:0;padding:0;border:0;-webkit-user-select:none;-webkit-touch-callout:none;"
                "-webkit-tap-highlight-color: rgba(0,0,0,0);}</style></head><body>")
        .append(fill ? "<table style='height:100%;width:100%;margin:0;padding:0;border:0'><tr>"
                       "<td style='vertical-align:middle;text-align:center'>"
                     : "")
        .append(content)
        .append(fill ? "</td></tr></table>" : "")
        .append("</body></html>");
}

bool RichMediaView::includesMraidScript(const std::string& content) {
    if (content.size() < 8) return false;
    const size_t script = content.find("mraid.js");
    // A match at 0 has no tag before it, and script - 1 below would wrap around.
    if (script == std::string::npos || script == 0) return false;
    // The nearest bracket before the name must open a script tag; a name inside another tag does
    // not count.
    const size_t open = content.rfind('<', script - 1);
    if (open == std::string::npos || content.compare(open, 7, "<script") != 0) return false;
    if (open + 8 < content.size()) {
        const size_t src = content.find("src", open + 8);
        // The src found must leave room for an equals sign and a quote before the name: with src
        // at 8, a name at 13 passes and one at 12 does not.
        if (src != std::string::npos && src + 4 >= script) return false;
    }
    // A tag that closes before the name means the name is text after the tag, not part of it.
    const size_t close = content.find('>', open);
    return close == std::string::npos || close > script;
}

std::string RichMediaView::imageAnchor(const std::string& link, const std::string& image) {
    return std::string("<a href=\"")
        .append(attribute(link))
        .append("\" target=\"_blank\"><img src=\"")
        .append(attribute(image))
        .append("\"/></a>");
}

void RichMediaView::load(const Params& params) {
    const std::string contentType = replyValue(params, "contentType"), content = replyValue(params, "content");
    if (contentType.empty() || content.empty()) return;
    m_interstitial = replyValue(params, "adType") == "interstitial";
    // Frame and scale are given once, when the web view is made, and an interstitial gets neither.
    if (!m_webView) {
        m_webView = new WebView(m_placement.find("NewsFeed") != std::string::npos);
        m_webView->setListener(this);
        if (!m_interstitial) {
            m_webView->setFrame(m_x, m_y, m_width, m_height);
            if (m_scale != 1) m_webView->setScale(m_scale);
        }
    }
    if (params.count("uiProperties")) m_webView->setUIProperties(replyValue(params, "uiProperties"));
    m_loaded = false;
    // Set before the web view is given its page: onWebViewPageLoaded ignores an answer that finds
    // it false.
    m_loading = true;
    m_track = replyValue(params, "track") == "true";
    m_linkEmbeddable = replyValue(params, "linkEmbeddable") == "true";
    m_displayCount = 0;
    m_adDisplayTimes = replyNumber(params, "adDisplayTimes");
    const std::string standard = params.count("richMediaStandard") ? replyValue(params, "richMediaStandard") : "html";
    m_webView->setRichMediaStandard(standard);
    m_contentType = contentType;
    if (contentType == "inline-rich-media") {
        bool fill = false;
        if (standard == "html") fill = m_interstitial;
        // An interstitial MRAID snippet that brings its own mraid.js is left unstretched; one
        // without it is filled like plain HTML. A banner is not filled in either case.
        if (standard == "mraid") fill = !includesMraidScript(content) && m_interstitial;
        m_page = buildPage(content, fill);
        m_webView->loadHTML(m_page);
    } else if (contentType == "image") {
        // Holds the image address, not the page built around it.
        m_page = content;
        m_webView->loadHTML(buildPage(imageAnchor(replyValue(params, "link"), content), m_interstitial));
    } else {
        m_page = content;
        m_webView->load(content);
    }
}

// A limit of 0 or less means none. With adDisplayTimes 2, the third call finds a count of 2 and
// returns false.
bool RichMediaView::show() {
    if (!m_webView || !m_loaded || m_shown || (m_adDisplayTimes > 0 && m_displayCount >= m_adDisplayTimes))
        return false;
    // Set before the listener hears anything, so a show called from one of its callbacks returns
    // false.
    m_shown = true;
    if (!m_interstitial && m_listener) m_listener->onAdSizeChanged(this, m_width, m_height);
    m_webView->present();
    report(SHOWN);
    ++m_displayCount;
    if (m_track && m_listener) m_listener->onAdImpression(this, "");
    return true;
}

bool RichMediaView::hide() {
    // An interstitial can be closed from here only when it is an image.
    if (m_interstitial && m_contentType != "image") return false;
    // Only asks the web view to go; m_shown stays set until onWebViewHidden.
    if (m_webView && m_shown) m_webView->dismiss(true);
    return true;
}

void RichMediaView::reset() {
    m_page.clear();
    m_contentType.clear();
    m_webView = nullptr;
    m_loaded = false;
    m_loading = false;
    m_displayCount = 0;
}

void RichMediaView::report(int state) {
    if (m_listener) m_listener->onAdStateChanged(this, state);
}

void RichMediaView::onWebViewPageLoaded(WebView&, bool success) {
    // Just the first answer after a load counts; later page loads in the same web view change
    // nothing.
    if (!m_loading) return;
    m_loaded = success;
    m_loading = false;
    if (!success) {
        report(FAILED);
    } else if (!m_shown) {
        report(READY);
    }
}

void RichMediaView::onWebViewLinkClicked(WebView&, const std::string& url) {
    if (url.empty()) return;
    if (m_track && m_listener) m_listener->onAdClicked(this, "");
    // The interstitial is sent away before the listener is asked to open the address.
    if (m_interstitial && m_webView) m_webView->dismiss(false);
    if (m_listener) m_listener->onUrlOpenRequest(this, url, m_linkEmbeddable);
}

void RichMediaView::onVeltraTrackEvent(WebView&, const std::string& type, const std::string& id) {
    if (type == "impression") {
        if (m_listener) m_listener->onAdImpression(this, id);
    } else if (type == "click") {
        if (m_listener) m_listener->onAdClicked(this, id);
    } else if (type == "custom") {
        // The name is free text from the page, so it must pass as a plain event name before it
        // reaches analytics. The log line leaves it out.
        if (!lang::analytics::isPlainEventName(id)) {
            KESTRA_LOG(TAG, lang::log::WARNING, "A page's custom event with a name that is not one is dropped");
            return;
        }
        lang::analytics::logEvent(id, {{"placement", m_placement}});
    }
}

void RichMediaView::onVideoEnded(WebView&, const std::string& videoId, float percentCompleted) {
    // The number comes from the page, and casting NaN or a huge value to int is undefined. NaN
    // gives 0, 250.7 ends as 250 and 1e9 as 1000000.
    const float percent = std::isfinite(percentCompleted) ? std::clamp(percentCompleted, -1e6f, 1e6f) : 0;
    if (m_listener) m_listener->onVideoEnded(this, static_cast<int>(percent), videoId);
    // Takes back the EXPANDED reported when the video started.
    report(SHOWN);
}

void RichMediaView::onVideoStarted(WebView&) {
    report(EXPANDED);
}

void RichMediaView::onWebViewExpanded(WebView&) {
    if (m_shown) report(EXPANDED);
}

void RichMediaView::onWebViewCollapsed(WebView&) {
    hide();
}

void RichMediaView::onWebViewHidden(WebView&) {
    // Keep this view alive through a reset that drops the web view calling it.
    lang::Ptr<WebView> keep = m_webView;
    // The last permitted showing has ended, so the view is emptied before HIDDEN goes out; a
    // listener that loads the next ad in that callback does not have it wiped afterwards.
    if (m_adDisplayTimes > 0 && m_displayCount >= m_adDisplayTimes) reset();
    // Cleared before the report, so the listener may call show again from it.
    m_shown = false;
    report(HIDDEN);
    // Undoes the size that show reported, giving the space back.
    if (!m_interstitial && m_listener) m_listener->onAdSizeChanged(this, 0, 0);
}

} // namespace nbx::ads
