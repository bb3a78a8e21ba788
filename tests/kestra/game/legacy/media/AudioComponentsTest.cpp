/*
 * Checks how the audio system, its listeners and its sources behave in a scene, using OpenAL
 * Soft's null driver so that no sound hardware is needed. Application events switch the output on
 * and off, listeners and sources register with the system as their entities enter the tree, and a
 * source finds its clip by name in a resource scope above it. Starting the output takes effect
 * with a delay, so the tests poll for it, while stopping is checked at once.
 */
#include "audio/AudioClip.h"
#include "audio/AudioOutput.h"
#include "framework/App.h"
#include "game/legacy/AudioListenerComponent.h"
#include "game/legacy/AudioSourceComponent.h"
#include "game/legacy/AudioSystemComponent.h"
#include "game/legacy/ResourceScope.h"
#include "kestra/audio/AudioTestData.h"
#include "kestra/game/legacy/SceneFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace game {
namespace {

// OpenAL Soft reads its driver list once, when the first output opens a device.
const bool nullDriver = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

using test::pump;

// Polls until the condition holds or ten seconds have passed. The condition is tested before the
// clock, so one that already holds returns true without waiting, and the steady clock keeps
// changes of the system time from cutting the wait short.
template <class F> bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Sends the event through the default processor, as the system is not called directly but listens
// for it.
void activateAudio(bool active) {
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_ACTIVATE_AUDIO, active);
}

class AudioComponentsTest : public test::SceneTest {
protected:
    void SetUp() override {
        // Stops the test before any output is made if the driver could not be chosen, since a real
        // device might be opened otherwise.
        ASSERT_TRUE(nullDriver);
        SceneTest::SetUp();
        system = new AudioSystemComponent;
        Host::addSystem(AudioSystemComponent::TYPE_NAME, system.get());
    }
    void TearDown() override {
        SceneTest::TearDown();
        Host::getSystems().clear();
    }
    lang::Ptr<AudioSystemComponent> system;
};

TEST_F(AudioComponentsTest, SettingsSerialiseAndReadBack) {
    EXPECT_EQ(system->serialize().toString(),
              R"({"bitsPerSample":16,"channels":1,"samplesPerSecond":16000})");
    util::JSON settings;
    settings["channels"] = 2;
    // A value of the wrong type is skipped and the old one, 16000, stays, while the valid channel
    // count beside it is still taken.
    settings["samplesPerSecond"] = "fast";
    system->deserialize(settings);
    EXPECT_EQ(system->getChannels(), 2);
    EXPECT_EQ(system->getSamplesPerSecond(), 16000);
    // Missing keys leave settings as they are: channels stays 2 and does not fall back to the
    // initial 1.
    system->deserialize(util::JSON());
    EXPECT_EQ(system->getChannels(), 2);
}

TEST_F(AudioComponentsTest, OutputFollowsTheApplicationsAudioActivation) {
    // Without an output, resigning does nothing; switched off, activation makes none.
    activateAudio(false);
    // Uses peek because it reports the output without making one.
    EXPECT_EQ(system->peekAudioOutput(), nullptr);
    system->setAudioEnabled(false);
    activateAudio(true);
    EXPECT_EQ(system->peekAudioOutput(), nullptr);
    system->setAudioEnabled(true);
    activateAudio(true);
    audio::AudioOutput* output = system->peekAudioOutput();
    ASSERT_NE(output, nullptr);
    // The output comes up some time after the event, hence the polling.
    EXPECT_TRUE(eventually([&] { return output->isRunning(); }));
    activateAudio(false);
    EXPECT_FALSE(output->isRunning());
    // Resigning stops the output but keeps the object, so the same pointer comes back.
    EXPECT_EQ(system->getAudioOutput(), output);

    // Activation in the tree starts from a fresh, stopped output.
    auto holder = test::entity("audio");
    holder->addComponent(system.get());
    link(root.get(), holder.get());
    EXPECT_NE(system->getAudioOutput(), output);
    EXPECT_FALSE(system->getAudioOutput()->isRunning());

    activateAudio(true);
    EXPECT_TRUE(eventually([&] { return system->getAudioOutput()->isRunning(); }));
    activateAudio(false);
    EXPECT_FALSE(system->getAudioOutput()->isRunning());
}

TEST_F(AudioComponentsTest, ListenersAndSourcesAttachAndLeave) {
    auto first = test::entity("first");
    auto second = test::entity("second");
    lang::Ptr<AudioListenerComponent> ear1(new AudioListenerComponent), ear2(new AudioListenerComponent);
    lang::Ptr<AudioSourceComponent> s1(new AudioSourceComponent), s2(new AudioSourceComponent);
    first->addComponent(ear1.get());
    first->addComponent(s1.get());
    second->addComponent(ear2.get());
    second->addComponent(s2.get());
    link(root.get(), first.get());
    link(root.get(), second.get());
    // There is one listener at a time and the one attached last takes over, whereas sources
    // collect in the order they were attached.
    EXPECT_EQ(system->getListener(), ear2.get());
    ASSERT_EQ(system->getSources().size(), 2u);
    EXPECT_EQ(system->getSources()[0].get(), s1.get());
    EXPECT_EQ(system->getSources()[1].get(), s2.get());

    // Detached components leave the lists with their entities.
    second->removeFromParent();
    pump();
    // The system does not fall back to ear1, although that is still in the tree.
    EXPECT_EQ(system->getListener(), nullptr);
    ASSERT_EQ(system->getSources().size(), 1u);
    EXPECT_EQ(system->getSources()[0].get(), s1.get());
}

TEST_F(AudioComponentsTest, SourcesFindTheirClipInTheNearestScope) {
    test::Bundle bundle;
    bundle.write("sfx/beep.wav", [] {
        const auto bytes = audiotest::wav(audiotest::pcm16(std::vector<int16_t>(64, 1)), 1, 8000, 16);
        return std::string(bytes.begin(), bytes.end());
    }());
    util::JSON description;
    util::JSON& clip = description["audioclips"][0];
    clip["id"] = "beep";
    clip["stream"] = false;
    clip["filename"] = "sfx/beep.wav";

    lang::Ptr<AudioSourceComponent> source(new AudioSourceComponent);
    EXPECT_EQ(source->volume.get(), 1.0f);
    EXPECT_FALSE(source->loop.get());
    EXPECT_EQ(source->track.get(), 0);
    // The source looks its clip up when the name changes, so notification is switched on before
    // the first set().
    source->audioClipName.flags |= Property<std::string>::NOTIFY;
    auto scoped = test::entity("scoped");
    auto child = test::entity("child");
    child->addComponent(source.get());
    link(root.get(), scoped.get());
    link(root.get(), child.get());
    source->audioClipName.set("beep");
    // No scope lies above the child yet, so the name finds nothing.
    EXPECT_EQ(source->getClip(), nullptr);

    lang::Ptr<ResourceScope> scope(new ResourceScope);
    scoped->addComponent(scope.get());
    pump();
    scope->deserialize(description);
    // Moves the child under the entity that holds the scope, as the lookup goes up through the
    // parents.
    child->removeFromParent();
    pump();
    link(scoped.get(), child.get());
    // The name still holds "beep", so it passes through another value first to make the second
    // set() a real change that starts a new lookup.
    source->audioClipName.set("");
    source->audioClipName.set("beep");
    EXPECT_EQ(source->getClip(), scope->findAudioClip("beep"));
    // An unknown name drops the clip found before instead of keeping it.
    source->audioClipName.set("other");
    EXPECT_EQ(source->getClip(), nullptr);
}

} // namespace
} // namespace game
