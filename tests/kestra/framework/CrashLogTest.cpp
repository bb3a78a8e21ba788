#include "ShellFixture.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace framework::test {
namespace {

using ::testing::HasSubstr;

class CrashLogTest : public ShellTest {
protected:
    std::string crashFile() const { return cache + "org.kestra.test/errors.log"; }
    // A death test's child runs the test again from the start, so its folder is named after the parent.
    static std::string folderOf(pid_t parent) {
        return (std::filesystem::temp_directory_path() / ("kestra-crash-" + std::to_string(parent)))
                   .string() +
               "/";
    }
};

TEST_F(CrashLogTest, FatalSignalWritesTheDescriptionFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = folderOf(getpid());
    EXPECT_EXIT(
        {
            settings.cacheRoot = folderOf(getppid());
            launchActive();
            KESTRA_LOG("Test", lang::log::ERROR, "the last words");
            // A real fault, not raise(): the handler runs on its own stack. The page has no rights.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(page, MAP_FAILED);
            *static_cast<volatile int*>(page) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = readFile(folder + "org.kestra.test/errors.log");
    std::filesystem::remove_all(folder);
    EXPECT_THAT(text, HasSubstr("Log:\n"));
    EXPECT_THAT(text, HasSubstr("the last words"));
    // No environment is copied into the file.
    EXPECT_THAT(text, HasSubstr("Environment:\n(empty)"));
}

TEST_F(CrashLogTest, CrashInsideTheRecordersOwnWriteEndsByItsSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = folderOf(getpid());
    EXPECT_EXIT(
        {
            settings.cacheRoot = folderOf(getppid());
            launchActive();
            KESTRA_LOG("Test", lang::log::ERROR, "the last words");
            // A handler that hangs ends by SIGALRM instead.
            alarm(2);
            // Once the record file reaches the size limit, the kernel raises SIGXFSZ inside the
            // recorder's write, while it holds its lock word; the fault is raised from there.
            std::signal(SIGXFSZ, [](int) {
                std::signal(SIGXFSZ, SIG_IGN);
                std::raise(SIGSEGV);
            });
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 16384;
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string line(400, 'x');
            for (int i = 0; i < 1000; ++i)
                KESTRA_LOG("Test", lang::log::ERROR, "%s", line.c_str());
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = readFile(folder + "org.kestra.test/errors.log");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(text.rfind("Environment:\n(empty)\nLog:\n", 0), 0u);
    EXPECT_THAT(text, HasSubstr("the last words"));
}

TEST_F(CrashLogTest, NextLaunchLogsThePreviousCrashOnceAndDeletesIt) {
    writeFile(crashFile(), "Environment:\n(empty)\nLog:\nit broke\n");
    {
        LogRecorder log;
        launch();
        EXPECT_EQ(log.count(lang::log::WARNING, "it broke"), 1);
        EXPECT_FALSE(exists(crashFile()));
        EXPECT_EQ(shell->logForCrashManager(), std::nullopt);
    }
    shell->willTerminate();
    shell.reset();
    LogRecorder log;
    launch();
    EXPECT_EQ(log.count(lang::log::WARNING, "previous run crashed"), 0);
}

TEST_F(CrashLogTest, LongDescriptionKeepsItsLatestWholeLines) {
    std::string text = "Environment:\n(empty)\nLog:\n";
    for (int line = 0; text.size() < 300 * 1024; ++line)
        text += "line " + std::to_string(line) + "\n";
    writeFile(crashFile(), text);
    makeShell();
    const std::optional<std::string> read = shell->logForCrashManager();
    ASSERT_TRUE(read);
    EXPECT_LE(read->size(), 256u * 1024);
    EXPECT_GT(read->size(), 255u * 1024);
    EXPECT_EQ(read->rfind("line ", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - read->size()), *read);
    EXPECT_FALSE(exists(crashFile()));
}

TEST_F(CrashLogTest, FailingRecorderIsLoggedAndLaunchGoesOn) {
    // A file where the crash folder should be.
    writeFile(cache + "org.kestra.test", "in the way");
    LogRecorder log;
    launch();
    EXPECT_EQ(log.count(lang::log::ERROR, "Unable to initialize crash log saving ("), 1);
    EXPECT_NE(app, nullptr);
    EXPECT_EQ(journal.front(), "start");
}

} // namespace
} // namespace framework::test
