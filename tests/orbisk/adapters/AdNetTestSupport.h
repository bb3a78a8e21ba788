/*
 * Turns what an ads bridge tells its listener into text lines, so that a test can compare a whole
 * sequence of reports in one expectation.
 */
#pragma once

#include "CoreTestSupport.h"
#include "veltra/ads/AdsSdk.h"

#include <string>
#include <vector>

namespace nbx::test {

// Every report of a bridge as one line.
struct BridgeReports : ads::AdsSdk::Listener {
    void onAdReady(ads::AdsSdk&, bool ready) override { lines.push_back(ready ? "ready YES" : "ready NO"); }
    void onAdShown(ads::AdsSdk&) override { lines.push_back("shown"); }
    void onAdHidden(ads::AdsSdk&, bool completed) override { lines.push_back(completed ? "hidden YES" : "hidden NO"); }
    void onClick(ads::AdsSdk&) override { lines.push_back("click"); }
    void onAdSizeChanged(ads::AdsSdk&, int w, int h) override {
        lines.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void onCachingRequest(ads::AdsSdk&, const std::string& url, const std::string&) override {
        lines.push_back("cache " + url);
    }
    void onUrlOpenRequest(ads::AdsSdk&, const std::string& url) override { lines.push_back("open " + url); }
    // Empties the list as it returns it, so the next call shows only what has been reported since.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

// A bridge of its own kind with a recorder as its listener.
struct Bridge {
    explicit Bridge(bool banner = false) : sdk(new ads::AdsSdk(banner)) { sdk->setListener(&reports); }
    // The recorder is declared after the sdk and so is destroyed before it. Clearing the listener
    // first keeps the sdk from calling a recorder that is gone.
    ~Bridge() { sdk->setListener(nullptr); }
    lang::Ptr<ads::AdsSdk> sdk;
    BridgeReports reports;
};

} // namespace nbx::test
