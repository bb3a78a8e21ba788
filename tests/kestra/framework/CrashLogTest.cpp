#include "ShellFixture.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <unistd.h>

namespace framework::test {
namespace {

using ::testing::HasSubstr;

class CrashLogTest : public ShellTest {
protected:
    std::string crashFile() const { return cache + "org.kestra.test/errors.log"; }
};

TEST_F(CrashLogTest, FatalSignalWritesTheDescriptionFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again from the start, so the folder is named after the parent.
    auto folderOf = [](pid_t parent) {
        return (std::filesystem::temp_directory_path() / ("kestra-crash-" + std::to_string(parent)))
                   .string() +
               "/";
    };
    const std::string folder = folderOf(getpid());
    EXPECT_EXIT(
        {
            settings.cacheRoot = folderOf(getppid());
            launchActive();
            KESTRA_LOG("Test", lang::log::ERROR, "the last words");
            // A real fault, not raise(): the handler runs on its own stack.
            *reinterpret_cast<volatile int*>(uintptr_t(8)) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = readFile(folder + "org.kestra.test/errors.log");
    std::filesystem::remove_all(folder);
    EXPECT_THAT(text, HasSubstr("Log:\n"));
    EXPECT_THAT(text, HasSubstr("the last words"));
    // No environment is copied into the file.
    EXPECT_THAT(text, HasSubstr("Environment:\n(empty)"));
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
