#pragma once

#include <optional>
#include <string>

namespace pf {

// A page's rectangle on the screen, in points.
struct PageFrame {
    float x = 0, y = 0, width = 0, height = 0;
};

// What a web view's page reports to its controller.
class WebViewPageDelegate {
public:
    virtual ~WebViewPageDelegate() = default;

    // Whether the page may load url; linkClicked when the user followed a link.
    virtual bool shouldStartLoad(const std::string& url, bool linkClicked) = 0;
    // A link that the page's own script followed, with no user gesture behind it (an anchor's click()
    // from a script): a navigation of the script's like any other unless the delegate says otherwise.
    virtual bool shouldStartScriptedLinkLoad(const std::string& url) { return shouldStartLoad(url, false); }
    // A load of the page began; each one ends in didFinishLoad or a failure.
    virtual void didStartLoad() {}
    virtual void didFinishLoad() = 0;
    // cancelled: a newer navigation, or a refused one, took over.
    virtual void didFailLoad(bool cancelled) = 0;
    // The failure with the error's description, which the platform gives here.
    virtual void didFailLoadWithError(bool cancelled, const std::string& description) {
        (void)description;
        didFailLoad(cancelled);
    }
    // A touch began on the page.
    virtual void didTouch() {}
};

// The platform's web page in an invisible rectangle of the screen, in points. The delegate hears of
// navigations and loads one at a time, never while evaluate waits.
class WebViewPage {
public:
    virtual ~WebViewPage() = default;

    virtual void setDelegate(WebViewPageDelegate* delegate) = 0;
    virtual void loadURL(const std::string& url) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    // The page's history.
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // The main frame's address; empty before the first load.
    virtual std::string getURL() const = 0;

    virtual void setFrame(float x, float y, float width, float height) = 0;
    virtual PageFrame getFrame() const = 0;
    // Fades from the current alpha to alpha over seconds (0: at once).
    virtual void setAlpha(float alpha, float seconds) = 0;
    virtual float getAlpha() const = 0;
    virtual void bringToFront() = 0;
    // A touch handed on by a native view that lies over the page, as the shell's overlays take them
    // (phase 0 began, 1 moved, 2 ended; pixels); false when the page does not take it.
    virtual bool touch(int /*phase*/, int /*x*/, int /*y*/) { return false; }

    // Runs script in the main frame and waits for its value as text; none without one.
    virtual std::optional<std::string> evaluate(const std::string& script) = 0;
    // Runs script in the main frame without waiting.
    virtual void run(const std::string& script) = 0;

    // Runs source in the top frame of every later document before the document's own scripts.
    virtual void addUserScript(const std::string& source) = 0;
    // Scales the page's layout: 2 lays it out at twice its size.
    virtual void setZoom(float zoom) = 0;
};

} // namespace pf
