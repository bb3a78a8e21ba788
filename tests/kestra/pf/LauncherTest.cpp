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

    void installFake(int status) {
        const std::string script = folder + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> '" << record
                              << "'; done\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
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
    const std::string url = "https://example.com/a b?q=$(touch x);`id` \"quoted\" 'x'&y=1|z";
    EXPECT_TRUE(Launcher().openURL(url));
    EXPECT_TRUE(Launcher().openURL("mailto:someone@example.com"));
    EXPECT_TRUE(Launcher().openURL("HTTP://EXAMPLE.COM"));
    EXPECT_EQ(recorded(), url + "\n--\nmailto:someone@example.com\n--\nHTTP://EXAMPLE.COM\n--\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/x"));
}

TEST_F(LauncherTest, RefusedSchemesStartNothing) {
    installFake(0);
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "", "http",
                            "httpx://example.com", "-h", " https://example.com", "https//example.com"})
        EXPECT_FALSE(Launcher().openURL(url)) << url;
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(LauncherTest, FailureOfTheOpenerIsReported) {
    installFake(3);
    EXPECT_FALSE(Launcher().openURL("http://example.com"));
    EXPECT_EQ(recorded(), "http://example.com\n--\n");
    // No xdg-open anywhere on PATH.
    setenv("PATH", folder.c_str(), 1);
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
    Launcher::setOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com"});
}

} // namespace
} // namespace pf
