#include "FuzzSupport.h"
#include "cloud/VeltraAnalytics/AnalyticsService.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "veltra/push/PushNotifications.h"

#include <cstdint>
#include <string>

namespace {

// Counts the error lines of one reader call.
struct ErrorCount : lang::log::Listener {
    void onLog(const lang::log::Record& record) override {
        if (record.level == lang::log::ERROR) ++lines;
    }
    int lines = 0;
};

} // namespace

// Neither reader throws on any payload, each logs one line at most, and both agree on the id; the
// analytics report reader throws the engine's exceptions only, and its type starts with that id.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    static ErrorCount* errors = [] {
        auto* count = new ErrorCount;
        lang::log::addListener(count);
        return count;
    }();
    errors->lines = 0;
    const std::string id = nbx::PushNotifications::serviceIdFromRemoteNotification(payload);
    fuzz::check(errors->lines <= 1, "the id reader logs one line at most");
    errors->lines = 0;
    const auto info = nbx::PushNotifications::serviceInfoFromRemoteNotification(payload);
    fuzz::check(errors->lines <= 1, "the info reader logs one line at most");
    if (!payload.empty()) fuzz::check(info.first == id, "both readers give the same id", id, info.first);
    try {
        if (const auto report = cloud::AnalyticsService::readPushReport(payload))
            fuzz::check(report->type.compare(0, id.size() + 1, std::string(id).append("_")) == 0,
                        "the report's type starts with the id", id, report->type);
    } catch (const lang::Exception&) {
        // A clear error: the service logs a warning.
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("both", std::string_view(R"({"aps":{"alert":"hi"},"service":{"id":"channel","content":"video:12"}})"));
    seeds.add("id", std::string_view(R"({"service":{"id":"channel"}})"));
    seeds.add("bad_content", std::string_view(R"({"service":{"id":"channel","content":7}})"));
    seeds.add("bad_id", std::string_view(R"({"service":{"id":[],"content":"x"}})"));
    seeds.add("no_service", std::string_view(R"({"aps":{}})"));
    seeds.add("alerts", std::string_view(R"({"aps":"x","gcm":{"alert":"hi"},"service":{"id":"c","content":"4"}})"));
    for (const char* word : {"\"service\"", "\"id\"", "\"content\"", "\"aps\"", "\"gcm\"", "\"alert\"", "null",
                             "true"})
        seeds.word(word);
}
