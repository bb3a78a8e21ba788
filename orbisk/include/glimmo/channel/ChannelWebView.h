#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "pf/WebView.h"

#include <map>
#include <string>

namespace glimmotv {

class ChannelConfig;
class ChannelModel;

// What the channel page does, told to the channel view.
class ChannelWebViewListener {
public:
    virtual ~ChannelWebViewListener() = default;

    virtual void onPageLoaded(bool success) = 0;
    // A pf::WebView::LinkPolicy.
    virtual int onLinkClicked(const std::string& url) = 0;
    // A call of the front page, decoded.
    virtual void onJavaScriptCall(const std::string& call) = 0;
};

// The native half of the channel front page's script interface, over the platform web view.
// Main thread only.
class ChannelWebView : public lang::Object, public pf::WebViewListener {
public:
    // The frame in pixels. Page calls are taken, and the start-up data with the token is sent, only
    // while the page shown has the scheme, host and port of frontPageUrl. The listener is not owned
    // and may be null.
    ChannelWebView(int x, int y, int width, int height, ChannelWebViewListener* listener,
                   const std::string& frontPageUrl);
    ~ChannelWebView() override;
    ChannelWebView(const ChannelWebView&) = delete;
    ChannelWebView& operator=(const ChannelWebView&) = delete;

    virtual void loadUrl(const std::string& url);
    virtual void show();
    virtual void hide();

    void onWebViewPageLoaded(bool success, const std::string& title, pf::WebView* webView) override;
    int onWebViewLinkClicked(const std::string& url, pf::WebView* webView) override;
    void onWebViewCallFromJavaScript(const std::string& message, pf::WebView* webView) override;

    // The page's start-up call with the front page's settings and the group's watched videos.
    virtual void onInitialized(ChannelConfig& config, const ChannelModel& model,
                               const std::string& lastOpenedTimestamp, const std::string& accessToken,
                               const std::string& appEnv, const std::string& clientId,
                               const std::string& groupId);
    virtual void onVideoWatched(const std::string& videoId, bool watchedToTheEnd);
    virtual void onVideoPlayerError(int reason);
    virtual void onAccessTokenUpdated(const std::string& token);
    virtual void onActivated(bool active);
    virtual void openChannel(const std::string& channelId, const std::string& groupId);
    virtual void openDefaultView(const std::string& groupId);
    virtual void onBackKeyUp();
    virtual void showPage();
    virtual void dim();
    virtual void reloadData();
    virtual void showBackButton();

    // The start-up call's script; without its argument when the data cannot be written.
    static std::string makeInitializedScript(ChannelConfig& config, const ChannelModel& model,
                                             const std::string& lastOpenedTimestamp,
                                             const std::string& accessToken, const std::string& appEnv,
                                             const std::string& clientId, const std::string& groupId);
    // "scheme://host:port" of an absolute http(s) address, with the scheme's port when none is given;
    // empty for anything else.
    static std::string originOf(const std::string& url);

    // The calls of the page's "Veltra.Platform.Channel", in the order they are tried.
    enum PageCall : int32_t {
        CALL_READY,
        CALL_PLAY_SOUND,
        CALL_SET_VIEW_DATA,
        CALL_OPEN_VIDEO,
        CALL_LOG_EVENT,
        CALL_LOG_DEBUG,
        CALL_CLOSE,
        CALL_ALL_VIDEOS_WATCHED,
        CALL_ALL_EPISODES_WATCHED,
        CALL_SET_CURRENT_CHANNEL,
        CALL_OPEN_VIDEO_V2,
        CALL_SHARE,
        CALL_LAUNCH_URL,
        CALL_SHOW_CREDITS,
        CALL_NONE,
    };
    // The call whose name begins the text and is followed by "(" or ends it.
    static PageCall findPageCall(const std::string& text);
    static const char* getPageCallName(PageCall call);

    // Quoted arguments run from the name and "(\"" to the text's last double quote, JSON arguments
    // from the name and "(" to its last ")"; empty when there is none.
    static std::string getPlaySoundArgument(const std::string& call);
    static std::string getViewDataArgument(const std::string& call);
    static std::string getOpenVideoArgument(const std::string& call);
    static std::string getLogDebugArgument(const std::string& call);
    static std::string getCurrentChannelArgument(const std::string& call);
    static std::string getOpenVideoV2Argument(const std::string& call);
    static std::string getLaunchUrlArgument(const std::string& call);
    // The event's "name" and its string "params"; false when the JSON does not read, the name is no
    // string or the parameters no object.
    static bool getLogEventArguments(const std::string& call, std::string& name,
                                     std::map<std::string, std::string>& parameters);

    pf::WebView* getWebView() const { return m_webView.ptr(); }

private:
    bool isOnFrontPage() const;
    void run(const std::string& script);

    lang::Ptr<pf::WebView> m_webView;
    ChannelWebViewListener* m_listener;
    std::string m_frontOrigin;
};

} // namespace glimmotv
