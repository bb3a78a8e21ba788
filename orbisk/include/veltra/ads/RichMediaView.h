#pragma once

#include "lang/Ptr.h"
#include "veltra/ads/View.h"
#include "veltra/ads/WebView.h"

#include <string>

namespace nbx::ads {

// The ad view of HTML, rich-media addresses, images with a link and MRAID creatives: the content in
// an ad web view, shown as a banner or an interstitial, at most "adDisplayTimes" times. Main thread only.
class RichMediaView : public View, public WebView::Listener {
public:
    RichMediaView(ViewListener* listener, const std::string& placement, int x, int y, int width, int height,
                  float scale);
    ~RichMediaView() override;

    static bool isSupported(const Params& params);
    // The page that content is wrapped in; fill centres it in a table over the whole page.
    static std::string buildPage(const std::string& content, bool fill);
    // Whether content loads mraid.js itself from a script element.
    static bool includesMraidScript(const std::string& content);
    // The image with its link, both as attribute values.
    static std::string imageAnchor(const std::string& link, const std::string& image);

    void load(const Params& params) override;
    bool show() override;
    bool hide() override;
    bool isShowing() override { return m_shown; }
    void reset() override;
    bool isLoading() override { return m_loading; }

    void onWebViewPageLoaded(WebView& view, bool success) override;
    void onWebViewLinkClicked(WebView& view, const std::string& url) override;
    void onVeltraTrackEvent(WebView& view, const std::string& type, const std::string& id) override;
    void onVideoEnded(WebView& view, const std::string& videoId, float percentCompleted) override;
    void onVideoStarted(WebView& view) override;
    void onWebViewExpanded(WebView& view) override;
    void onWebViewCollapsed(WebView& view) override;
    void onWebViewHidden(WebView& view) override;

    // What tests look at.
    WebView* webView() const { return m_webView.get(); }
    const std::string& page() const { return m_page; }

private:
    void report(int state);

    lang::Ptr<WebView> m_webView;
    std::string m_page;
    std::string m_contentType;
    std::string m_placement;
    bool m_loaded = false;
    bool m_shown = false;
    bool m_loading = false;
    bool m_track = false;
    bool m_linkEmbeddable = false;
    bool m_interstitial = false;
    int m_displayCount = 0;
    int m_adDisplayTimes = 0;
    int m_x, m_y, m_width, m_height;
    float m_scale;
};

} // namespace nbx::ads
