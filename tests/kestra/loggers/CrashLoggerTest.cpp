/*
 * Checks the crash logger: install sets the report path and opens a record file in the same
 * folder, log calls add lines to the record, and writeCrashReport puts an environment section and
 * the whole log into the report. The fixture gives each test its own temporary folder, and copyLog
 * lets a test read the kept lines without the report's headings. The report path and recorder
 * belong to the process, so tests call install before asking for a report. One test forks children
 * to have the report written while static objects are being destroyed.
 */
#include "loggers/CrashLogger.h"
#include "io/IOException.h"
#include "lang/Log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes the crash description from the last static destructor of a child process that arms it,
// as a crash during exit would.
struct CrashAtExit {
    // The global below is set up before main starts, so its destructor runs after those of
    // function-local statics first used in a test.
    ~CrashAtExit() {
        if (armed) CrashLogger::writeCrashReport();
    }
    // Set only in the forked child, so that the parent's own exit writes no report.
    bool armed = false;
} g_crashAtExit;

class CrashLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kestra-crash-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        report = dir + "/errors.log";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string localTime(int64_t seconds) {
        const time_t t = static_cast<time_t>(seconds);
        struct tm local;
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
        return text;
    }

    std::string readReport() {
        std::ifstream in(report, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static lang::log::Record record(int level, const std::string& tag, const char* file,
                                    const std::string& message, int64_t timeMs = 1700000000500) {
        return lang::log::Record{timeMs, file, "f", 1, level, message, tag};
    }

    std::string dir, report;
};

TEST_F(CrashLoggerTest, ReportWithoutARecorder) {
    // A folder whose name is too long for a path record: no recorder, while the report path is kept.
    const std::string folder = dir + "/" + std::string(200, 'd') + "/" + std::string(200, 'd') + "/" +
                               std::string(200, 'd') + "/" + std::string(200, 'd') + "/" +
                               std::string(200, 'd');
    std::filesystem::create_directories(folder);
    report = folder + "/errors.log";
    // install keeps the path even though it throws, so the report below can still be written, with
    // the log marked as not available.
    EXPECT_THROW(CrashLogger::install(report), io::IOException);
    ASSERT_TRUE(CrashLogger::writeCrashReport());
    EXPECT_EQ(readReport(), "Environment:\n(empty)\nLog:\n(not available)");
}

TEST_F(CrashLoggerTest, KeepsAuditAndErrorLinesInTheirFormat) {
    CrashLogger::install(report);
    CrashLogger logger(dir);
    logger.onLog(record(lang::log::WARNING, "Net", "a/b", "dropped"));
    logger.onLog(record(lang::log::ERROR, "Net", "a/b", "hello", 1700000000500));
    logger.onLog(record(lang::log::AUDIT, "", "a/b/Thread", "audit", 1700000001005));
    logger.onLog(record(lang::log::ERROR, "", "c:\\src\\Win.cpp", "win"));
    logger.onLog(record(lang::log::ERROR, "", nullptr, "two\nlines"));
    const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    logger.copyLog(fd);
    ::close(fd);
    const std::string t0 = localTime(1700000000), t1 = localTime(1700000001);
    // The name in brackets is the tag, or without one the last part of the file path after / or \,
    // or RAW when there is no file; RAW text starts on its own line. Milliseconds are not padded:
    // 1700000001005 gives second 1700000001 and '.5'. The warning leaves no line.
    EXPECT_EQ(readReport(), t0 + ".500: (Net) hello\n" + t1 + ".5: (Thread) audit\n" + t0 +
                                ".500: (Win.cpp) win\n" + t0 + ".500: (RAW)\ntwo\nlines\n");
}

TEST_F(CrashLoggerTest, LongLinesAreCutTo511Characters) {
    CrashLogger logger(dir);
    logger.onLog(record(lang::log::ERROR, "T", "f", std::string(600, 'm')));
    const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    logger.copyLog(fd);
    ::close(fd);
    const std::string line = readReport();
    ASSERT_EQ(line.size(), 512u);
    EXPECT_EQ(line.back(), '\n');
    // The 511 characters include the time and tag; index 510 is the last of them, and the line
    // feed follows.
    EXPECT_EQ(line[510], 'm');
}

TEST_F(CrashLoggerTest, ReportsHoldTheWholeLogEachTime) {
    CrashLogger::install(report);
    KESTRA_LOG("Game", lang::log::ERROR, "first %d", 1);
    KESTRA_LOG("Game", lang::log::INFO, "not kept");
    ASSERT_TRUE(CrashLogger::writeCrashReport());
    const std::string once = readReport();
    EXPECT_EQ(once.rfind("Environment:\n(empty)\nLog:\n", 0), 0u);
    EXPECT_NE(once.find("(Game) first 1\n"), std::string::npos);
    EXPECT_EQ(once.find("not kept"), std::string::npos);
    KESTRA_LOG("Game", lang::log::AUDIT, "second");
    ASSERT_TRUE(CrashLogger::writeCrashReport());
    const std::string twice = readReport();
    // The first line is found again: writing a report does not use up the log.
    EXPECT_NE(twice.find("(Game) first 1\n"), std::string::npos);
    EXPECT_NE(twice.find("(Game) second\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The record file has no name in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(CrashLoggerTest, CrashDuringExitWritesAtTheConfiguredPath) {
    const std::string workingFolder = dir + "/cwd";
    std::filesystem::create_directories(workingFolder);
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove(report);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A report written to a relative path would land in this folder, which the parent then
            // expects to find empty.
            if (chdir(workingFolder.c_str()) != 0) _exit(2);
            CrashLogger::install(report);
            KESTRA_LOG("Exit", lang::log::ERROR, "late words");
            g_crashAtExit.armed = true;
            // std::exit runs the static destructors, which _exit would skip.
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(std::filesystem::is_empty(workingFolder));
        const std::string text = readReport();
        EXPECT_EQ(text.rfind("Environment:\n(empty)\nLog:\n", 0), 0u) << text;
        EXPECT_NE(text.find("(Exit) late words\n"), std::string::npos);
    }
}

TEST_F(CrashLoggerTest, ReportThatCannotBeOpenedIsFalse) {
    std::filesystem::create_directories(dir + "/sub");
    CrashLogger::install(dir + "/sub/errors.log");
    // The folder goes after a successful install, so the failure appears only when the report is
    // opened.
    std::filesystem::remove_all(dir + "/sub");
    EXPECT_FALSE(CrashLogger::writeCrashReport());
    const std::string missing = dir + "/missing/errors.log";
    try {
        CrashLogger::install(missing);
        FAIL();
    } catch (const io::IOException& e) {
        // The message names the pattern of the record file, not the report path, since it is the
        // record file that install cannot create.
        EXPECT_EQ(std::string(e.what()),
                  "Could not open logfile '" + dir +
                      "/missing/crashlog-XXXXXX' for writing (No such file or directory)");
    }
}

} // namespace
