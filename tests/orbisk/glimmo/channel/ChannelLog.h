#pragma once

#include "CoreTestSupport.h"

#include "glimmo/channel/ChannelListener.h"
#include "lang/Analytics.h"

#include <string>
#include <vector>

namespace glimmotv::test {

// The channel's ERROR lines among what the recorder kept, in order.
inline std::vector<std::string> channelErrorLines(nbx::test::LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records())
        if (record.tag == "GlimmoTV" && record.level == lang::log::ERROR) lines.push_back(record.message);
    return lines;
}

// The analytics events logged while it lives, in order.
class AnalyticsRecorder : public lang::analytics::Listener {
public:
    AnalyticsRecorder() { lang::analytics::addListener(this); }
    ~AnalyticsRecorder() override { lang::analytics::removeListener(this); }
    AnalyticsRecorder(const AnalyticsRecorder&) = delete;
    AnalyticsRecorder& operator=(const AnalyticsRecorder&) = delete;
    void onEvent(const lang::analytics::EventRecord& event) override { events.push_back(event); }

    std::vector<lang::analytics::EventRecord> events;
};

// A core's listener that keeps no state and notes only failed openings.
struct QuietChannelListener : ChannelListener {
    void onChannelLoadFailed() override { events.push_back("failed"); }
    void onChannelShown() override {}
    void onShowCredits() override {}
    void onChannelClosed() override {}
    void onChannelLoadCancelled() override {}
    void onChannelRedirected() override {}
    std::string loadChannelData() override { return {}; }
    void saveChannelData(const std::string&) override {}
    std::vector<std::string> events;
};

} // namespace glimmotv::test
