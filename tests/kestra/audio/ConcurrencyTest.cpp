#include "AudioTestData.h"

#include "audio/AudioMixer.h"
#include "audio/AudioOutput.h"
#include "io/ByteArrayInputStream.h"
#include "lang/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using namespace audiotest;

// Voices are started, changed and stopped on one thread while another mixes them; run under
// ThreadSanitizer these show that the two never touch the same data unguarded.

namespace {

const bool nullDriver = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// Everything a game does to its voices, over and over, until told to stop.
template <class Target> void changeVoices(Target& target, const std::atomic<bool>& done) {
    std::vector<lang::Ptr<audio::AudioClip>> clips;
    for (int i = 0; i < 4; ++i) {
        const Bytes pcm = pcm16(std::vector<int16_t>(4000, static_cast<int16_t>(1000 * (i + 1))));
        clips.emplace_back(new audio::AudioClip(pcm.data(), static_cast<int32_t>(pcm.size()), {}));
    }
    for (int round = 0; !done || round < 200; ++round) {
        const auto& clip = clips[round % clips.size()];
        const int id = target.play(clip, round % 3 == 0, round % 8, round % 2, 0.5f,
                                   1.0f + (round % 3) * 0.25f, 0, 0.01f, 0.01f);
        target.setVolume(clip, 0.1f * (round % 10));
        target.setTrackVolume(round % 8, 0.9f);
        if (round % 5 == 0) target.pause(id);
        if (round % 7 == 0) target.resume(id);
        if (round % 4 == 0) target.stop(clip);
        if (round % 11 == 0) target.stop(id);
        target.isPlaying(id);
        if (round % 50 == 0) target.stopAll();
    }
}

// Counts the reads of a clip: one per pass that mixes it.
class CountingStream : public io::ByteArrayInputStream {
public:
    using io::ByteArrayInputStream::ByteArrayInputStream;
    size_t read(void* buffer, size_t count) override {
        ++reads;
        return io::ByteArrayInputStream::read(buffer, count);
    }
    std::atomic<int> reads{0};
};

} // namespace

TEST(Concurrency, MixingWhileVoicesChange) {
    audio::AudioMixer mixer;
    mixer.setEnabled(true);
    std::atomic<bool> done{false};
    lang::Thread changer([&] { changeVoices(mixer, done); }, true);
    Bytes out(4096);
    for (int pass = 0; pass < 400; ++pass)
        mixer.mix({2, 16, 44100}, out.data(), static_cast<int32_t>(out.size()));
    done = true;
}

TEST(Concurrency, OutputPlaysStopsAndStartsFromAnotherThread) {
    ASSERT_TRUE(nullDriver);
    audio::AudioOutput output({2, 16, 44100});
    output.start();
    std::atomic<bool> done{false};
    {
        lang::Thread changer([&] { changeVoices(output, done); }, true);
        for (int round = 0; round < 20; ++round) {
            output.setMasterVolume(round % 2 ? 0.5f : 1.0f);
            output.stop();
            output.start();
            // Let the thread open its source and mix before the next change.
            while (!output.isRunning())
                lang::Thread::yield();
        }
        done = true;
    }
    EXPECT_TRUE(output.isRunning());
}
