/*
 * Stands in for a web view in memory: setters store the address, frame, transparency and delegate,
 * and getters hand them back. Loading, navigation and scripts have no effect, and the delegate is
 * never called from here. The stored fields are public, so the code that owns the page can read
 * them or call the delegate itself.
 */
#pragma once

#include "pf/WebViewPage.h"

#include <optional>
#include <string>

namespace fuzz {

// A page that loads nothing and answers no script.
class SilentPage : public pf::WebViewPage {
public:
    void setDelegate(pf::WebViewPageDelegate* d) override { delegate = d; }
    void loadURL(const std::string& u) override { url = u; }
    // The markup is dropped and only the base address is kept, so getURL reports it afterwards.
    void loadHTML(const std::string&, const std::string& baseURL) override { url = baseURL; }
    void reload() override {}
    void stopLoading() override {}
    // No history: it never loads.
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void goBack() override {}
    void goForward() override {}
    std::string getURL() const override { return url; }
    void setFrame(float x, float y, float width, float height) override { frame = {x, y, width, height}; }
    pf::PageFrame getFrame() const override { return frame; }
    // The second argument is ignored and the new value holds at once.
    void setAlpha(float a, float) override { alpha = a; }
    float getAlpha() const override { return alpha; }
    void bringToFront() override {}
    // Callers get an empty optional for any script, so they have to cope with a missing answer.
    std::optional<std::string> evaluate(const std::string&) override { return std::nullopt; }
    void run(const std::string&) override {}
    void addUserScript(const std::string&) override {}
    void setZoom(float) override {}

    // Held as a plain pointer and not deleted here, so the delegate's lifetime is up to whoever
    // set it.
    pf::WebViewPageDelegate* delegate = nullptr;
    std::string url;
    pf::PageFrame frame;
    float alpha = 0;
};

} // namespace fuzz
