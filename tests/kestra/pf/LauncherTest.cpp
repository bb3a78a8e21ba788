/*
 * Checks which URLs and program schemes the launcher hands to xdg-open and xdg-mime, and how their
 * exit status or output becomes its answer. The fixture puts a temporary folder first on PATH; the
 * fake scripts placed there append their arguments to one record file, which the tests read back.
 * A test that launches through PATH has to install its fake first, or a real program further along
 * PATH could run. PATH and the replaceable opener belong to the whole process, so both have to be
 * put back after use.
 */
#include "pf/Launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace pf {
namespace {

// A fake xdg-open first on PATH that writes each argument it gets, ended by a line "--", and exits
// with the status given.
class LauncherTest : public ::testing::Test {
protected:
    LauncherTest() {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kestra-pf-XXXXXX";
        folder = mkdtemp(pattern);
        record = folder + "/arguments";
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
    }
    ~LauncherTest() override {
        setenv("PATH", savedPath.c_str(), 1);
        std::filesystem::remove_all(folder);
    }

    void installFake(int status, const std::string& name = "xdg-open") {
        const std::string script = folder + "/" + name;
        // The temporary stream closes at the end of this statement, which matters because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> '" << record
                              << "'; done\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // A record file that was never created reads as empty text.
    std::string recorded() const {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder, record, savedPath;
};

TEST_F(LauncherTest, TheURLArrivesAsOneArgument) {
    installFake(0);
    // Any shell parsing on the way would split or expand this text, and the recorded argument
    // would differ. ${IFS} takes the place of a space, since openURL refuses URLs that contain
    // one.
    const std::string url = "https://example.com/a?q=$(touch${IFS}x);`id`\"quoted\"'x'&y=1|z";
    EXPECT_TRUE(Launcher().openURL(url));
    EXPECT_TRUE(Launcher().openURL("mailto:someone@example.com"));
    EXPECT_TRUE(Launcher().openURL("HTTP://EXAMPLE.COM"));
    EXPECT_EQ(recorded(), url + "\n--\nmailto:someone@example.com\n--\nHTTP://EXAMPLE.COM\n--\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/x"));
}

TEST_F(LauncherTest, RefusedSchemesStartNothing) {
    installFake(0);
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "", "http", "httpx://example.com",
          "-h", " https://example.com", "https//example.com", "https://example.com/a b",
          "https://example.com/\n", "http://a\tb", "http://a\x7f"})
        EXPECT_FALSE(Launcher().openURL(url)) << url;
    // The fake creates this file when it gets its first argument, so its absence shows that no URL
    // reached it.
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(LauncherTest, FailureOfTheOpenerIsReported) {
    installFake(3);
    EXPECT_FALSE(Launcher().openURL("http://example.com"));
    EXPECT_EQ(recorded(), "http://example.com\n--\n");
    // No xdg-open anywhere on PATH.
    setenv("PATH", folder.c_str(), 1);
    // PATH already holds only the test's folder here; with the saved PATH still in it, a real
    // xdg-open could be found instead.
    std::filesystem::remove(folder + "/xdg-open");
    EXPECT_FALSE(Launcher().openURL("http://example.com"));
}

TEST_F(LauncherTest, AReplacedOpenerSeesOnlyAcceptedURLs) {
    std::vector<std::string> opened;
    Launcher::setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(Launcher().openURL("https://example.com"));
    EXPECT_FALSE(Launcher().openURL("file:///etc/passwd"));
    // The opener captures the local vector by reference, so it has to be removed before this test
    // returns.
    Launcher::setOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com"});
}

TEST_F(LauncherTest, ProgramsOpenByTheirPlainScheme) {
    installFake(0);
    EXPECT_TRUE(Launcher().openProgram("other-game"));
    EXPECT_TRUE(Launcher().openProgram("a+b.c"));
    for (const char* scheme : {"", "a b", "x://y", "a;b", "-", "a\n"})
        EXPECT_FALSE(Launcher().openProgram(scheme));
    EXPECT_EQ(recorded(), "other-game://open\n--\na+b.c://open\n--\n");
}

// The fake xdg-mime names a handler only for "x-scheme-handler/known" and "x-scheme-handler/known-lite".
TEST_F(LauncherTest, ProbesAskXdgMimeForTheSchemeWithItsSuffix) {
    // The script answers by its third argument and exits with 0 whether or not a handler matches,
    // so the launcher has to judge by the printed name and not by the status.
    const std::string script = folder + "/xdg-mime";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> '" << record
                          << "'; done\ncase \"$3\" in x-scheme-handler/known|x-scheme-handler/known-lite) "
                             "echo known.desktop;; esac\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    Launcher launcher;
    EXPECT_TRUE(launcher.canOpenProgram("known", ""));
    EXPECT_TRUE(launcher.canOpenProgram("known", "lite"));
    EXPECT_FALSE(launcher.canOpenProgram("known", "pro"));
    EXPECT_FALSE(launcher.canOpenProgram("unknown", ""));
    EXPECT_FALSE(launcher.canOpenProgram("kn own", ""));
    EXPECT_FALSE(launcher.canOpenProgram("known", "x/y"));
    // Six probes leave four queries: "kn own" and the suffix "x/y" are refused before xdg-mime
    // starts.
    EXPECT_EQ(recorded(), "query\n--\ndefault\n--\nx-scheme-handler/known\n--\n"
                          "query\n--\ndefault\n--\nx-scheme-handler/known-lite\n--\n"
                          "query\n--\ndefault\n--\nx-scheme-handler/known-pro\n--\n"
                          "query\n--\ndefault\n--\nx-scheme-handler/unknown\n--\n");
    // Without xdg-mime nothing claims anything.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(launcher.canOpenProgram("known", ""));
}

} // namespace
} // namespace pf
