/*
 * Puts recorders on both sides of WebView, so a test can see what a web view asks of its page and
 * what it tells its listener. The fixture installs a factory that gives each new TestPage away and
 * keeps a raw pointer to it. Tests reach the page through that pointer, answer for it, and call
 * back through its delegate. The factory and the opener are static hooks that capture the fixture,
 * so they live exactly from SetUp to TearDown.
 */
#pragma once

#include "kestra/io/TempRoots.h"
#include "pf/DeviceInfo.h"
#include "pf/Launcher.h"
#include "pf/WebView.h"
#include "pf/WebViewPage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pf::test {

// A page that records what its controller asks of it and answers scripts from a table.
class TestPage : public WebViewPage {
public:
    void setDelegate(WebViewPageDelegate* d) override { delegate = d; }
    void loadURL(const std::string& u) override { loads.push_back(u), url = u; }
    void loadHTML(const std::string& text, const std::string& baseURL) override {
        html = text, url = baseURL;
        loads.push_back(baseURL);
    }
    void reload() override { ++reloads; }
    void stopLoading() override { ++stops; }
    bool canGoBack() const override { return back; }
    bool canGoForward() const override { return forward; }
    // History moves go into loads as plain words, so their order among real loads can be checked;
    // url stays as it was.
    void goBack() override { loads.push_back("back"); }
    void goForward() override { loads.push_back("forward"); }
    std::string getURL() const override { return url; }
    void setFrame(float x, float y, float width, float height) override { frame = {x, y, width, height}; }
    PageFrame getFrame() const override { return frame; }
    void setAlpha(float a, float seconds) override {
        alpha = a;
        fades.push_back(seconds);
    }
    float getAlpha() const override { return alpha; }
    void bringToFront() override { ++fronts; }
    // The script must match a key of answers to the letter. One without an entry is still recorded
    // and yields nullopt.
    std::optional<std::string> evaluate(const std::string& script) override {
        evaluated.push_back(script);
        auto it = answers.find(script);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
    void run(const std::string& script) override { ran.push_back(script); }
    void addUserScript(const std::string& source) override { userScripts.push_back(source); }
    void setZoom(float z) override { zoom = z; }

    WebViewPageDelegate* delegate = nullptr;
    std::vector<std::string> loads, ran, evaluated, userScripts;
    std::map<std::string, std::string> answers;
    std::string url, html;
    PageFrame frame;
    float alpha = 0, zoom = 1;
    // Gets one duration for each setAlpha call, while alpha jumps to its final value at once.
    std::vector<float> fades;
    int reloads = 0, fronts = 0, stops = 0;
    // What the history answers.
    bool back = false, forward = false;
};

// Records every notification as one line.
class RecordingListener : public WebViewListener {
public:
    // Expects the view to equal the inherited webView; a mismatch fails the test but lets it run
    // on.
    void onWebViewPageLoaded(bool success, const std::string& title, WebView* view) override {
        events.push_back(std::string("loaded ") + (success ? "true " : "false ") + title);
        EXPECT_EQ(view, webView);
    }
    int onWebViewLinkClicked(const std::string& url, WebView*) override {
        events.push_back("link " + url);
        return policy;
    }
    void onWebViewCallFromJavaScript(const std::string& message, WebView*) override {
        events.push_back("call " + message);
    }

    // Returned for every clicked link, so set it before the click.
    int policy = WebView::LOAD_PAGE_INTO_WEBVIEW;
    std::vector<std::string> events;
};

// Web views get test pages, bundle and roots are fresh, and the launcher only records.
class WebViewFixture : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        WebView::setPageFactory([this](float x, float y, float w, float h, bool transparent) {
            auto page = std::make_unique<TestPage>();
            page->frame = {x, y, w, h};
            transparentPages.push_back(transparent);
            // Taken before ownership leaves with the return. The pointer dangles once the page's
            // owner destroys it.
            pages.push_back(page.get());
            return page;
        });
        Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        Launcher::setOpener({});
        WebView::setPageFactory({});
        // The scale is static too and would otherwise carry over into the next test.
        DeviceInfo::setScreenScale(1);
        TempRoots::TearDown();
    }

    // The newest page. At least one must have been made, since back() on an empty vector is
    // undefined.
    TestPage& page() { return *pages.back(); }

    std::vector<TestPage*> pages;
    // Has the same index as pages: entry i tells whether page i was asked to be transparent.
    std::vector<bool> transparentPages;
    std::vector<std::string> opened;
};

} // namespace pf::test
