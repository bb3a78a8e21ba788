#include "veltra/push/PushNotifications.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace nbx::test {
namespace {

const std::string LINE = "Can't parse the JSON layload of a remote notification";

// The payload reader's error lines, each with the function it names.
std::vector<std::string> errorLines(LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& r : log.records())
        if (r.level == lang::log::ERROR) lines.push_back(std::string(r.function) + ": " + r.message);
    return lines;
}

struct Case {
    std::string payload;
    std::string id;
    bool idLogs;
    std::pair<std::string, std::string> info;
    bool infoLogs;
};

// Both readers over the payload, each with its own error line or none.
void expectReads(const Case& c) {
    SCOPED_TRACE(c.payload.substr(0, 60));
    const auto lines = [](bool logs, const char* function) {
        return logs ? std::vector<std::string>{std::string(function) + ": " + LINE} : std::vector<std::string>{};
    };
    LogRecorder idLog;
    EXPECT_EQ(PushNotifications::serviceIdFromRemoteNotification(c.payload), c.id);
    EXPECT_EQ(errorLines(idLog), lines(c.idLogs, "serviceIdFromRemoteNotification"));
    LogRecorder infoLog;
    EXPECT_EQ(PushNotifications::serviceInfoFromRemoteNotification(c.payload), c.info);
    EXPECT_EQ(errorLines(infoLog), lines(c.infoLogs, "serviceInfoFromRemoteNotification"));
}

TEST(PushPayloadTest, ReadersPickTheServiceAndLogOnlyWhatCannotBeRead) {
    const Case cases[] = {
        {"", "", true, {"", ""}, false},
        {"no json", "", true, {"", ""}, true},
        {R"({"aps":{}})", "", false, {"", ""}, false},
        {R"({"service":{"content":"x"}})", "", false, {"", "x"}, false},
        {R"({"service":{"id":"channel","content":"open:7"}})", "channel", false, {"channel", "open:7"}, false},
        {R"({"service":{"id":"channel"}})", "channel", false, {"channel", ""}, false},
        // What was read before the bad member stays; nothing after it is read.
        {R"({"service":{"id":"channel","content":7}})", "channel", false, {"channel", ""}, true},
        {R"({"service":{"id":7,"content":"x"}})", "", true, {"", ""}, true},
        {R"({"service":{"id":null}})", "", true, {"", ""}, true},
        // A "service" that is no object is no service.
        {R"({"service":"channel"})", "", false, {"", ""}, false},
        {R"({"service":["channel"]})", "", false, {"", ""}, false},
        {R"({"service":1})", "", false, {"", ""}, false},
        {R"({"service":true})", "", false, {"", ""}, false},
        {R"({"service":null})", "", false, {"", ""}, false},
        // Payloads that are not objects.
        {R"(["service"])", "", false, {"", ""}, false},
        {"42", "", false, {"", ""}, false},
        // Cut short, and bytes that are no UTF-8 inside and outside strings.
        {R"({"service":{"id":"chan)", "", true, {"", ""}, true},
        {R"({"service":{"id":"channel"})", "", true, {"", ""}, true},
        {"{\"service\":{\"id\":\"ch\xff\xfe\"}}\xc3", "", true, {"", ""}, true},
        {"\x80\x80", "", true, {"", ""}, true},
    };
    for (const Case& c : cases)
        expectReads(c);
}

TEST(PushPayloadTest, LargeAndDeepPayloadsGiveAnAnswerAndAtMostOneLine) {
    const std::string big(1 << 20, 'x');
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "{\"service\":";
    deep += "{\"id\":\"inner\"}";
    for (int i = 0; i < 10000; ++i)
        deep += "}";
    const Case cases[] = {
        {R"({"service":{"id":"channel","content":")" + big + "\"}}", "channel", false, {"channel", big}, false},
        {big, "", true, {"", ""}, true},
        // Only the outermost "service" counts: its "id" is missing.
        {deep, "", false, {"", ""}, false},
        {deep.substr(0, deep.size() - 1), "", true, {"", ""}, true},
        {std::string(10000, '[') + std::string(10000, ']'), "", false, {"", ""}, false},
    };
    for (const Case& c : cases)
        expectReads(c);
}

} // namespace
} // namespace nbx::test
