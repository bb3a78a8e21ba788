// The demo's video channel in the whole program: made at start, usable after the login, its state kept
// in the app data at the stop, and pushes for it heard by the scripts while the game is away. The
// channel's page is never opened here: it needs a web view the headless runs do not have.
#include "DemoCloudFixture.h"

#include "util/AesCipher.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>

namespace {

using namespace demo_test;

const std::string STORAGE_KEY_HEX = "5c0ffee15dec0de5a1b2c3d4e5f60718293a4b5c6d7e8f90112233445566778a";

std::vector<uint8_t> bytesOfHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The channel's own lines at ERROR or WARNING.
std::string channelFaults(const std::string& log) {
    std::istringstream lines(faultLines(log, true));
    std::string line, faults;
    while (std::getline(lines, line))
        if (line.find("(GlimmoTV)") != std::string::npos || line.find("(VeltraChannel") != std::string::npos)
            faults.append(line).append("\n");
    return faults;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class DemoCloudChannelTest : public DemoCloudTest {};

TEST_F(DemoCloudChannelTest, theChannelMadeAtStartIsReadyThenAvailableAfterTheLoginAndKeepsItsStateAtTheStop) {
    std::vector<std::string> env = cloudEnvironment();
    env.push_back("KESTRA_STORAGE_KEY=" + STORAGE_KEY_HEX);
    Child child(dir, env);
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(await(child, [&] {
        return count("GET", CHANNEL_CONTENT) > 0 && child.output().find("Channel available") != std::string::npos;
    })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, false), "") << output;
    EXPECT_EQ(channelFaults(output), "") << output;
    // Told once that the channel exists, before it could open.
    EXPECT_EQ(occurrences(output, "Channel ready, supported: true, new content: 0"), 1u) << output;
    EXPECT_LT(output.find("Channel ready"), output.find("Channel available")) << output;
    // Its default group's content was asked for once, as the logged-in identity.
    const std::vector<Seen> contents = backend.seen("GET", CHANNEL_CONTENT);
    ASSERT_EQ(contents.size(), 1u) << output;
    EXPECT_NE(contents[0].header("X-Access-Token"), "<none>");

    // The stop wrote the channel's state under the storage key.
    const std::string path = dir + "xdg-data/org.kestra.demo/channel.data";
    ASSERT_TRUE(std::filesystem::exists(path)) << output;
    const std::string stored = readFile(path);
    std::vector<uint8_t> plain;
    util::AesCipher cipher(bytesOfHex(STORAGE_KEY_HEX), util::AesCipher::KEY_LENGTH_256,
                           util::AesCipher::PAD_MODE_RANDOM);
    ASSERT_TRUE(cipher.decrypt(std::vector<uint8_t>(stored.begin(), stored.end()), plain));
    // Whether the content's answer was taken in before the stop is the network's timing; either way the
    // state is the channel's JSON.
    EXPECT_NO_THROW(util::JSON::parse(std::string(plain.begin(), plain.end())));
}

TEST_F(DemoCloudChannelTest, aPushForTheChannelReachesTheScriptsOnlyWhileTheGameIsAway) {
    const auto notification = [](int frame, const std::string& id, const std::string& content) {
        return std::string("{\"frame\":")
            .append(std::to_string(frame))
            .append(R"(,"type":"notification","payload":"{\"service\":{\"id\":\")")
            .append(id)
            .append(R"(\",\"content\":\")")
            .append(content)
            .append("\\\"}}\"}\n");
    };
    writeFile(dir + "pushes.jsonl", notification(2, "Channel", "while-playing") +
                                        "{\"frame\":3,\"type\":\"lifecycle\",\"state\":\"inactive\"}\n" +
                                        notification(4, "channel", "other-case") +
                                        notification(5, "Channel", "while-away") +
                                        "{\"frame\":6,\"type\":\"lifecycle\",\"state\":\"active\"}\n");
    Child child(dir, cloudEnvironment(), "", dir + "pushes.jsonl");
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(awaitOutput(child, "while-away")) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    // The payload reaches the scripts whole.
    EXPECT_NE(output.find(R"(Channel notification: {"service":{"id":"Channel","content":"while-away"}})"),
              std::string::npos)
        << output;
    // Pushes are heard in their order: the one while playing and the one for another service came first
    // and were not the scripts'.
    EXPECT_EQ(occurrences(output, "Channel notification:"), 1u) << output;
    EXPECT_EQ(channelFaults(output), "") << output;
}

} // namespace
