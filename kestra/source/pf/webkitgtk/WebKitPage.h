#pragma once

#include "framework/Overlay.h"
#include "pf/WebViewPage.h"

#include <memory>

namespace pf::webkitgtk {

// A WebKitGTK web view in an offscreen GTK window of the frame's size. Its snapshots are drawn over
// the game's frame with the page's alpha, touches inside it become pointer events of the page, and
// the first page of the list iterates GLib's main context once per tick for all of them.
class WebKitPage : public WebViewPage, public framework::Overlay {
public:
    // Opens GTK on the display once; false when there is none.
    static bool isAvailable();

    // Throws lang::Exception when GTK has no display.
    WebKitPage(float x, float y, float width, float height, bool transparentBackground);
    ~WebKitPage() override;
    WebKitPage(const WebKitPage&) = delete;
    WebKitPage& operator=(const WebKitPage&) = delete;

    void setDelegate(WebViewPageDelegate* delegate) override;
    void loadURL(const std::string& url) override;
    void loadHTML(const std::string& html, const std::string& baseURL) override;
    void reload() override;
    void stopLoading() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    std::string getURL() const override;
    void setFrame(float x, float y, float width, float height) override;
    PageFrame getFrame() const override;
    void setAlpha(float alpha, float seconds) override;
    float getAlpha() const override;
    void bringToFront() override;
    std::optional<std::string> evaluate(const std::string& script) override;
    void run(const std::string& script) override;
    void addUserScript(const std::string& source) override;
    void setZoom(float zoom) override;

    void update(float dt) override;
    void draw(int width, int height, float scale) override;
    bool touch(int phase, int x, int y) override;
    bool key(framework::KeyType key, bool down) override;
    void applicationDidBecomeActive() override;

    // Dispatches what GLib has ready, without blocking.
    static void iterateMainContext();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pf::webkitgtk
