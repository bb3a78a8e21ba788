#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <string>

namespace nbx::ads {

// An HTML or rich-media ad page: full screen until a frame is set, inline after. Main thread only.
class WebView : public lang::Object {
public:
    // What the page reports; every call names the web view first.
    class Listener {
    public:
        virtual void onWebViewPageLoaded(WebView& view, bool success) = 0;
        virtual void onWebViewLinkClicked(WebView& view, const std::string& url) = 0;
        virtual void onVeltraTrackEvent(WebView& view, const std::string& type, const std::string& id) = 0;
        virtual void onVideoEnded(WebView& view, const std::string& videoId, float percentCompleted) = 0;
        virtual void onVideoStarted(WebView& view) = 0;
        virtual void onWebViewExpanded(WebView& view) = 0;
        virtual void onWebViewCollapsed(WebView& view) = 0;
        virtual void onWebViewHidden(WebView& view) = 0;

    protected:
        ~Listener() = default;
    };

    // Throws lang::Exception when the platform cannot show pages.
    explicit WebView(bool isNewsFeed);
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Pixels.
    void setFrame(int x, int y, int width, int height);
    void setScale(float scale);
    void setUIProperties(const std::string& json);
    // "mraid", "veltra" or anything else for plain HTML.
    void setRichMediaStandard(const std::string& name);
    void load(const std::string& url);
    void loadHTML(const std::string& html);
    void present();
    void dismiss(bool animated);
    // A null listener is ignored, so the current one stays.
    void setListener(Listener* listener);

    class Impl;

private:
    lang::Ptr<Impl> m_impl;
};

} // namespace nbx::ads
