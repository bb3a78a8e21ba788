/*
 * Checks how the six-character test device id is made and how devices are registered and
 * unregistered over HTTP. TestDevice sends its request from a worker and hands the answer to the
 * main thread, so the fixture runs frames until the callback has come. A local scripted server
 * records the requests and gives the answers, and a fake identity supplies its address and the
 * access token. Destroying a TestDevice cancels its outstanding work, so a test that expects an
 * answer must keep it alive until then.
 */
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"

#include "pf/DeviceInfo.h"
#include "util/BaseN.h"
#include "util/JSON.h"
#include "veltra/core/Hooks.h"
#include "veltra/core/TestDevice.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <thread>

namespace nbx {
namespace {

using test::eventually;
using test::frame;

// The id as the backend documents it, from zlib's checksum: four bytes, least significant first.
std::string expectedId(const std::string& deviceId) {
    const uLong crc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(deviceId.data()), static_cast<uInt>(deviceId.size()));
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((crc >> (8 * i)) & 0xFF);
    // Four bytes are 32 bits, and Base64 holds 6 bits a character, so six characters carry them
    // and the rest is padding, which is cut.
    return util::Base64::encode(bytes).substr(0, 6);
}

TEST(TestDeviceId, IsSixCharactersOfTheDeviceIdsChecksum) {
    // The CRC-32 of no input is 0, so the four bytes are zero and encode to six times "A".
    EXPECT_EQ(TestDevice::makeTestDeviceId(""), "AAAAAA");
    for (const std::string deviceId : {"0123456789ABCDEF0123456789ABCDEF01234567", "x", "\xff\x00\x80"})
        EXPECT_EQ(TestDevice::makeTestDeviceId(deviceId), expectedId(deviceId)) << deviceId;

    const std::string id = TestDevice::getTestDeviceId();
    EXPECT_EQ(id, expectedId(getDeviceId()));
    // The id must be the same on each call, since it names this device on the backend.
    EXPECT_EQ(TestDevice::getTestDeviceId(), id);
    ASSERT_EQ(id.size(), 6u);
    EXPECT_EQ(id.find_first_not_of(util::BASE64_ALPHABET), std::string::npos) << id;
}

TEST(TestDeviceId, FirstCallsFromSeveralThreadsAgree) {
    // Each thread writes to its own element, so no lock is needed as long as the vector is not
    // resized while they run.
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (auto& id : ids)
        threads.emplace_back([&id] { id = TestDevice::getTestDeviceId(); });
    for (auto& thread : threads)
        thread.join();
    // The threads race to make the id for the first time; a half-built value would show as a
    // difference.
    for (const auto& id : ids)
        EXPECT_EQ(id, ids.front());
}

class TestDevices : public ::testing::Test {
protected:
    void TearDown() override {
        // Replies still held back are let go first, so that no worker stays stuck in a request
        // while the fixture is taken down.
        server.release();
        removeHooks(nullptr);
        frame(1000);
    }

    // Runs frames until the callback has come; records the thread it ran on.
    std::optional<bool> await(std::optional<bool>& result) {
        // The callback is delivered by a frame, so waiting without calling frame() would not end.
        // On a timeout the expectation fails and the result stays empty.
        EXPECT_TRUE(eventually([&] {
            frame();
            return result.has_value();
        }));
        return result;
    }

    std::function<void(bool)> into(std::optional<bool>& result) {
        // The result is captured by reference and must outlive the callback. The thread id is
        // stored first, so it is known once the result is set.
        return [this, &result](bool ok) {
            callbackThread = std::this_thread::get_id();
            result = ok;
        };
    }

    // Must stay declared before identity, whose initialiser calls server.base(): members are
    // initialised in declaration order.
    test::ScriptServer server;
    std::shared_ptr<test::FakeIdentity> identity = std::make_shared<test::FakeIdentity>(server.base());
    std::thread::id callbackThread;
};

TEST_F(TestDevices, RegisterPostsTheDeviceRecordAndReportsOnTheMainThread) {
    std::optional<bool> result;
    {
        TestDevice device(identity);
        device.registerDevice("ABC123", into(result));
        // Waiting inside the block matters: leaving it destroys the device, and the callback would
        // then not come.
        EXPECT_EQ(await(result), true);
    }
    // The test's own thread runs the frames, so it stands for the main thread here.
    EXPECT_EQ(callbackThread, std::this_thread::get_id());

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/session/1/apps/APP/test_devices");
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");
    // The operating system and model are read from the same source as the code under test, so the
    // comparison holds on different machines.
    pf::DeviceInfo info;
    util::JSON expected(util::JSON::Object);
    expected["name"] = "ABC123";
    expected["os"] = info.getOSName();
    expected["osVersion"] = info.getOSVersion();
    expected["type"] = info.getModel();
    EXPECT_EQ(seen[0].body, expected.toString());
    // A literal prefix fixes the member order and the spacing, which the comparison above would
    // not notice if JSON::toString() itself changed.
    EXPECT_EQ(seen[0].body.find("{\"name\":\"ABC123\",\"os\":\"Linux\",\"osVersion\":"), 0u) << seen[0].body;
}

TEST_F(TestDevices, EachRegistrationPostsAndReportsItsOwnAnswer) {
    // Replies are served in order, one per request, so the same name succeeds first and fails the
    // second time. No result may be remembered from the first call.
    server.script({{200, "ok"}, {500, "broken"}});
    test::LogRecorder log;
    std::optional<bool> first, second;
    TestDevice device(identity);
    device.registerDevice("ABC123", into(first));
    EXPECT_EQ(await(first), true);
    device.registerDevice("ABC123", into(second));
    EXPECT_EQ(await(second), false);

    EXPECT_EQ(server.seen().size(), 2u);
    std::vector<std::string> warnings;
    for (const auto& record : log.records())
        if (record.tag == "Testyard") {
            EXPECT_EQ(record.level, lang::log::WARNING);
            warnings.push_back(record.message);
        }
    // One entry for two calls: success logs no warning, and the failure quotes the body of the
    // server's reply.
    EXPECT_EQ(warnings, std::vector<std::string>{"Register ABC123 device failed - broken"});
}

TEST_F(TestDevices, UnregisterDeletesTheDeviceAndReportsAnUnknownOne) {
    // The first body is not JSON and the call still succeeds: for status 200 the body is not
    // parsed.
    server.script({{200, "not json"}, {404, "no such device"}});
    test::LogRecorder log;
    std::optional<bool> known, unknown;
    TestDevice device(identity);
    device.unregisterDevice("Zx9_-a", into(known));
    EXPECT_EQ(await(known), true);
    device.unregisterDevice("QQQQQQ", into(unknown));
    EXPECT_EQ(await(unknown), false);

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "DELETE");
    // The id becomes the last part of the path as it stands; "_" and "-" need no escaping there.
    EXPECT_EQ(seen[0].path, "/session/1/apps/APP/test_devices/Zx9_-a");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[1].path, "/session/1/apps/APP/test_devices/QQQQQQ");
    size_t warnings = 0;
    for (const auto& record : log.records())
        if (record.tag == "Testyard") {
            ++warnings;
            EXPECT_EQ(record.message, "UnRegister QQQQQQ device failed - no such device");
        }
    EXPECT_EQ(warnings, 1u);
}

// An identity that knows no server and no app.
struct NoParameters : test::FakeIdentity {
    using FakeIdentity::FakeIdentity;
    // The server and app are read from this list by position, so an empty list has to be noticed
    // before it is indexed.
    std::vector<std::string> getAppParameters() const override { return {}; }
};

TEST_F(TestDevices, FailuresWithoutAnAnswerReportFalse) {
    // The first case fails when connecting, the second before there is an address to send to. Both
    // must still report false, or the caller would wait forever.
    const std::pair<const char*, std::shared_ptr<IdentitySessionBase>> cases[] = {
        {"unreachable", std::make_shared<test::FakeIdentity>("http://127.0.0.1:1")},
        {"no app parameters", std::make_shared<NoParameters>(server.base())},
    };
    for (const auto& [what, who] : cases) {
        test::LogRecorder log;
        std::optional<bool> result;
        TestDevice device(who);
        device.registerDevice("ABC123", into(result));
        EXPECT_EQ(await(result), false) << what;
        size_t warnings = 0;
        for (const auto& record : log.records())
            warnings += record.tag == "Testyard";
        EXPECT_EQ(warnings, 1u) << what;
    }
    // The second identity was built with this server's address, and even so no request arrived.
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(TestDevices, AFacadeDestroyedBeforeItsJobRanMakesNoRequestAndNoCallback) {
    // Three stalled requests hold every worker, so the fourth job is still queued.
    server.script({{200, "ok", true}, {200, "ok", true}, {200, "ok", true}});
    bool called = false;
    {
        TestDevice device(identity);
        // One TestDevice queues all four jobs; "late" has no free worker left.
        for (const char* name : {"one", "two", "three", "late"})
            device.registerDevice(name, [&](bool) { called = true; });
        // The device may go only after three requests have arrived. Earlier, it could also cancel
        // jobs that have not started, and fewer than three workers would be held.
        ASSERT_TRUE(eventually([&] { return server.seen().size() == 3; }));
    }
    // Comes after the destruction, so the three held answers arrive for a device that is gone;
    // their callbacks must stay away too.
    server.release();
    // A later device's answer comes after the freed workers would have started the queued job.
    std::optional<bool> probe;
    TestDevice other(identity);
    other.registerDevice("probe", into(probe));
    EXPECT_EQ(await(probe), true);
    // Extra frames give a wrongly queued callback the chance to run before the flag is checked.
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_FALSE(called);
    for (const auto& seen : server.seen())
        EXPECT_EQ(seen.body.find("late"), std::string::npos);
}

} // namespace
} // namespace nbx
