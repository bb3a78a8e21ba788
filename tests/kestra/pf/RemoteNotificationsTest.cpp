/*
 * Tests the process-wide notification hub and the installation ID kept in the registry. The hub
 * tests send tokens and payloads through the notify functions and compare what Recorder listeners
 * heard, in order. The hub's memory outlives a test, so the fixture empties it first and a
 * Recorder unregisters itself when it dies. The ID tests run on the PfRoots fixture and look at
 * the stored value through a RegistryAccessor.
 */
#include "pf/RemoteNotifications.h"
#include "PfTestSupport.h"
#include "pf/InstallationID.h"

#include <gmock/gmock.h>

#include <functional>

namespace pf::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what it hears as "token:..." and "notification:...".
class Recorder : public RemoteNotificationsListener {
public:
    // Listeners are registered by address and live on a test's stack, so a later notify would call
    // a dead object without this. It also runs for a Recorder that was already removed, which must
    // do no harm.
    ~Recorder() { removeRemoteNotificationListener(this); }
    void onNotificationReceived(const std::string& payload) override {
        // The event is recorded before the hook runs, so it counts even when the hook removes this
        // listener.
        heard.push_back("notification:" + payload);
        if (onNotification) onNotification();
    }
    void onTokenReceived(const std::string& token) override {
        heard.push_back("token:" + token);
        if (onToken) onToken();
    }

    std::vector<std::string> heard;
    std::function<void()> onToken, onNotification;
};

// The hub lives for the whole process: each test starts with nothing remembered.
class HubTest : public ::testing::Test {
protected:
    // An empty value replaces the remembered one and is not replayed to listeners added later.
    void SetUp() override {
        notifyRemoteNotificationToken("");
        notifyRemoteNotificationReceived("");
    }
};

TEST_F(HubTest, LateListenerGetsTheLastTokenThenTheLastNotification) {
    Recorder early;
    addRemoteNotificationListener(&early);
    EXPECT_THAT(early.heard, IsEmpty());
    notifyRemoteNotificationReceived("{\"a\":1}");
    notifyRemoteNotificationToken("ABCD");
    notifyRemoteNotificationReceived("{\"a\":2}");
    EXPECT_THAT(early.heard, ElementsAre("notification:{\"a\":1}", "token:ABCD", "notification:{\"a\":2}"));

    Recorder late;
    RemoteNotifications notifications;
    EXPECT_TRUE(RemoteNotifications::isSupported());
    notifications.addListener(&late);
    // The replay puts the token first and holds the latest of each kind; {"a":1} was overwritten
    // by {"a":2}.
    EXPECT_THAT(late.heard, ElementsAre("token:ABCD", "notification:{\"a\":2}"));
    addRemoteNotificationListener(nullptr);
}

TEST_F(HubTest, EmptyTokenAndPayloadAreDeliveredButNotRemembered) {
    Recorder early;
    addRemoteNotificationListener(&early);
    notifyRemoteNotificationToken("");
    notifyRemoteNotificationReceived("");
    EXPECT_THAT(early.heard, ElementsAre("token:", "notification:"));
    Recorder late;
    addRemoteNotificationListener(&late);
    EXPECT_THAT(late.heard, IsEmpty());
}

TEST_F(HubTest, ListenersMayRegisterAndRemoveFromCallbacks) {
    Recorder first, added, removed;
    addRemoteNotificationListener(&first);
    addRemoteNotificationListener(&removed);
    // Runs in the middle of delivering T1, while "removed" is still waiting for its turn.
    first.onToken = [&] {
        addRemoteNotificationListener(&added);
        removeRemoteNotificationListener(&removed);
    };
    notifyRemoteNotificationToken("T1");
    first.onToken = nullptr;
    notifyRemoteNotificationReceived("P1");
    EXPECT_THAT(first.heard, ElementsAre("token:T1", "notification:P1"));
    // Told in the same round it was added in, once.
    EXPECT_THAT(added.heard, ElementsAre("token:T1", "notification:P1"));
    // It was registered when T1 was sent, but removed before its turn came.
    EXPECT_THAT(removed.heard, IsEmpty());

    // A listener that removes itself while being told is not skipped past its neighbour.
    Recorder next;
    addRemoteNotificationListener(&next);
    first.onNotification = [&] { removeRemoteNotificationListener(&first); };
    notifyRemoteNotificationReceived("P2");
    notifyRemoteNotificationReceived("P3");
    EXPECT_THAT(first.heard, ElementsAre("token:T1", "notification:P1", "notification:P2"));
    EXPECT_THAT(added.heard,
                ElementsAre("token:T1", "notification:P1", "notification:P2", "notification:P3"));
    // T1 and P1 are the replay from registering; P2 and P3 were delivered live.
    EXPECT_THAT(next.heard, ElementsAre("token:T1", "notification:P1", "notification:P2", "notification:P3"));
}

class InstallationIDTest : public PfRoots {};

TEST_F(InstallationIDTest, SameIdAfterARestart) {
    const std::string written = dir + "child-id";
    // The ID is made in another process, so a match below must come from storage and not from this
    // process's memory.
    PF_IN_CHILD_PROCESS(writeFile(written, getInstallationID()));
    const std::string first = readFile(written);
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(getInstallationID(), first);
    util::RegistryAccessor accessor;
    EXPECT_EQ(accessor.getRegistry().at("kestra").at("installationID").getString(), first);
}

TEST_F(InstallationIDTest, ValueOfAnotherTypeIsReplacedByAUUID) {
    {
        util::RegistryAccessor accessor;
        accessor.getRegistry()["kestra"]["installationID"] = 12345;
        accessor.getRegistry()["kestra"]["Apprater"] = "kept";
    }
    const std::string id = getInstallationID();
    EXPECT_EQ(id.size(), 36u);
    // A second call gives the same ID, so the replacement was kept and is not made anew each time.
    EXPECT_EQ(getInstallationID(), id);
    {
        util::RegistryAccessor accessor;
        EXPECT_EQ(accessor.getRegistry().at("kestra").at("Apprater").getString(), "kept");
        accessor.getRegistry()["kestra"] = 5;
    }
    // A "kestra" node that is no object is an error of the registry's, not replaced.
    EXPECT_THROW(getInstallationID(), util::JSON::BadType);
    util::RegistryAccessor accessor;
    // The failed call left the odd node as it was.
    EXPECT_EQ(accessor.getRegistry().at("kestra").getInt(), 5);
}

} // namespace
} // namespace pf::test
