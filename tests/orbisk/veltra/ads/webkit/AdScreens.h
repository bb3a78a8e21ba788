/*
 * Gives the ad page tests a common starting screen and a delegate that turns a controller's
 * callbacks into lines, kept in order of arrival. A test calls freshAdScreen before it creates a
 * controller, then waits until has finds the line it expects.
 */
#pragma once

#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ui/Screen.h"
#include "veltra/ui/ScreenStack.h"

#include <algorithm>
#include <string>
#include <vector>

namespace nbx::test {

// A fresh phone screen of 320 x 480 points with nothing presented, for ad pages in WebKit.
inline void freshAdScreen() {
    ui::ScreenInfo info;
    info.portraitBounds = {320, 480};
    ui::Screen::main().reset();
    ui::Screen::main().setInfo(info);
    ui::ScreenStack::main().reset();
}

// What an ad page's controller reports, one line each.
struct PageReports : ads::BRWWebViewControllerDelegate {
    void onWebViewPageLoaded(bool success) override { events.push_back(success ? "loaded YES" : "loaded NO"); }
    void onWebViewLinkClicked(const std::string& url) override { events.push_back(std::string("link ").append(url)); }
    void onVeltraTrackEvent(const std::string& type, const std::string& id) override {
        events.push_back(std::string("track ").append(type).append(" ").append(id));
    }
    // Video callbacks leave no line, so a test cannot wait for them with this delegate.
    void onVideoEnded(const std::string&, double) override {}
    void onVideoStarted() override {}
    void onWebViewExpanded() override { events.push_back("expanded"); }
    void onWebViewCollapsed() override { events.push_back("collapsed"); }
    void onWebViewHidden() override { events.push_back("hidden"); }
    // Compares whole lines and looks through everything since the start, so a line from an earlier
    // step still counts.
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    std::vector<std::string> events;
};

} // namespace nbx::test
