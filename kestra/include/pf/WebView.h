#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class WebView;
class WebViewPage;

// Told what the page of a web view does. The web view never owns its listener.
class WebViewListener {
public:
    virtual ~WebViewListener() = default;

    // A load finished (true with the page's title) or failed (false with "").
    virtual void onWebViewPageLoaded(bool success, const std::string& title, WebView* webView) = 0;
    // The user followed a link; the answer is a WebView::LinkPolicy (other values load the link).
    virtual int onWebViewLinkClicked(const std::string& url, WebView* webView) = 0;
    // The page sent a message through callNativeFunction, percent-decoded.
    virtual void onWebViewCallFromJavaScript(const std::string& message, WebView* webView) = 0;

    // Written by WebView::setListener.
    WebView* webView = nullptr;
};

// A web page in a rectangle of the screen, over the game's frame, with a script bridge both ways.
// Positions and sizes are pixels; the page is laid out in points. Main thread only.
class WebView : public lang::Object {
public:
    enum LinkPolicy { DONT_LOAD_PAGE = 0, LOAD_PAGE_INTO_WEBVIEW = 1, LOAD_PAGE_INTO_EXTERNAL_BROWSER = 2 };

    // Makes the platform's page for a frame in points; tests put a page of their own in.
    using PageFactory = std::function<std::unique_ptr<WebViewPage>(float x, float y, float width,
                                                                   float height, bool transparentBackground)>;

    // Whether pages can be shown: here, whether a display for them can be opened.
    static bool isSupported();

    // Invisible until show.
    WebView(int x, int y, int width, int height, bool transparentBackground);
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void loadPage(const std::string& url);
    // A page of the bundle, "folder/name.type".
    void loadLocalPage(const std::string& path);
    void reloadPage();
    // The main frame's address after redirects; empty before the first load.
    std::string getCurrentUrl() const;
    void show();
    void hide();
    void setPosition(int x, int y);
    void setSize(int width, int height);

    // A null listener is ignored, so the current one stays.
    void setListener(WebViewListener* listener);
    WebViewListener* getListener() const;

    // The page's value as text; none when the page gives none (or does not answer in time).
    std::optional<std::string> executeJavaScript(const std::string& script);
    // Runs the script later from the page's own event loop.
    void asyncExecuteJavaScript(const std::string& script);

    // Storage for the script class: registry references of its callbacks, -1 = none.
    int32_t pageLoadedCallbackRef = -1;
    int32_t linkClickedCallbackRef = -1;

    // Replaces the platform's page for the whole process; empty restores it.
    static void setPageFactory(PageFactory factory);
    // The platform's page for a frame in points (or the factory's); throws lang::Exception when
    // pages cannot be shown.
    static std::unique_ptr<WebViewPage> makePage(float x, float y, float width, float height,
                                                 bool transparentBackground);
    // How long executeJavaScript waits for the page, in seconds (5 by default).
    static void setJavaScriptTimeout(double seconds);
    static double getJavaScriptTimeout();

    class Controller;

private:
    std::unique_ptr<Controller> m_controller;
};

// The script that gives a page the object namespaceName (made level by level, keeping what exists)
// with a version and one function per name that calls callWebViewFunction with its full name.
std::string buildJavaScriptInterface(const std::string& namespaceName,
                                     const std::vector<std::string>& functionNames, int version);

} // namespace pf
