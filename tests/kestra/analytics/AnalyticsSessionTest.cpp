/*
 * Checks the log that analytics sessions write under the test's temporary application data folder.
 * A session is opened, given two events and closed in its own scope; the fixture then reads the
 * file back one JSON value per line, and the whole sequence of calls is compared in order.
 */
#include "analytics/AnalyticsSession.h"

#include "kestra/io/TempRoots.h"
#include "pf/AnalyticsClient.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace {

class AnalyticsSessionTest : public TempRoots {
protected:
    std::vector<std::string> lines() const {
        std::istringstream in(readFile(appData + pf::AnalyticsClient::FILE_NAME));
        std::vector<std::string> read;
        // Parsing and printing again gives compact text to compare, and a file whose lines aren't
        // each one JSON value can't match.
        for (std::string line; std::getline(in, line);)
            read.push_back(util::JSON::parse(line).toString(false));
        return read;
    }
};

TEST_F(AnalyticsSessionTest, SessionStartsThenLogsEventsWithStringParameters) {
    const std::string key = "ABCDEFGHIJ0123456789";
    {
        analytics::AnalyticsSession session(key);
        session.logEvent("level_start", {});
        session.logEvent("purchase", {{"price", "0.99"}, {"count", "007"}, {"name", "Gem \"pack\"\n"}});
    }
    const std::vector<std::string> expected = {
        R"({"call":"setSessionReportsOnPauseEnabled","enabled":true})",
        R"({"call":"setCrashReportingEnabled","enabled":false})",
        R"({"call":"startSession","withKey":true})",
        R"({"call":"logEvent","name":"level_start","parameters":{}})",
        R"({"call":"logEvent","name":"purchase","parameters":{"count":"007","name":"Gem \"pack\"\n","price":"0.99"}})",
    };
    EXPECT_EQ(lines(), expected);
    const std::string file = readFile(appData + pf::AnalyticsClient::FILE_NAME);
    // The log may say that a key was given, as withKey does, but must not hold the key itself.
    EXPECT_EQ(file.find(key), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat((appData + pf::AnalyticsClient::FILE_NAME).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A later session appends.
    analytics::AnalyticsSession(key).logEvent("again", {{"a", "1"}});
    // Three setup calls and one event join the five lines already there: 5 + 4 = 9.
    EXPECT_EQ(lines().size(), 9u);
}

} // namespace
