/*
 * Checks how audio outputs start, stop, resume and share one audio session, with a feeding thread
 * behind each started output. The null driver is chosen during static set-up, and the fixture
 * holds each test back until no audio thread is left, so thread counts begin at zero. The feeding
 * threads run beside the test, so their effects are polled through eventually(), while the state
 * after stop() or an interruption is asserted at once. RecordingStream exposes the offsets at
 * which a voice reads, which is how a resume at the right place is proved.
 */
#include "AudioTestData.h"
#include "kestra/io/TempRoots.h"

#include "audio/AudioInput.h"
#include "audio/AudioOutput.h"
#include "audio/openal/AudioSession.h"
#include "lang/Exception.h"
#include "lang/Thread.h"
#include "openal/AudioOutputImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace audiotest;

namespace {

// This program plays on OpenAL Soft's null driver, whatever the machine has; it must be chosen
// before the first OpenAL call.
const bool nullDriver = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// The threads of this process named "AudioThread".
int audioThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end while the directory is walked. Its comm file then cannot be read, the
        // name stays empty and the thread is not counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "AudioThread";
    }
    return count;
}

// The audio thread runs on its own clock: wait (without sleeping) until it got there.
template <class F> bool eventually(F done) {
    // The limit only bounds a failing test: done() is asked before the clock, so a condition that
    // already holds costs no wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A WAV stream that records where each read began and how much it delivered.
class RecordingStream : public io::ByteArrayInputStream {
public:
    using io::ByteArrayInputStream::ByteArrayInputStream;
    size_t read(void* buffer, size_t count) override {
        // The position must be taken before the base class reads, because the read moves it. The
        // lock covers only the list, so snapshot() never waits for a read.
        const int64_t at = tell();
        const size_t n = io::ByteArrayInputStream::read(buffer, count);
        std::lock_guard<std::mutex> lock(mutex);
        reads.emplace_back(at, n);
        return n;
    }
    std::vector<std::pair<int64_t, size_t>> snapshot() {
        // Hands out a copy made under the lock, so the test can index it while the audio thread
        // goes on appending.
        std::lock_guard<std::mutex> lock(mutex);
        return reads;
    }
    std::mutex mutex;
    std::vector<std::pair<int64_t, size_t>> reads;
};

audio::openal::AudioSession& session() {
    return audio::openal::AudioSession::shared();
}

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test plays on a real device
        // when the variable could not be set.
        ASSERT_TRUE(nullDriver);
        // Every output of an earlier test is gone, and so is its thread.
        ASSERT_TRUE(eventually([] { return audioThreads() == 0; }));
    }
    static bool runs(audio::AudioOutput& output) {
        return eventually([&] { return output.isRunning(); });
    }
};

} // namespace

TEST_F(Output, BufferSizesAndFormats) {
    // The expected frame counts are powers of two that last about 32 to 47 ms: 512 / 16000 is 32
    // ms, 2048 / 44100 about 46 ms. Bytes are frames times frame size, so 2048 frames of 16-bit
    // stereo take 2048 * 4 = 8192.
    const struct {
        audio::AudioFormat format;
        uint32_t bytes, frames;
        ALenum alFormat;
    } cases[] = {
        {{1, 16, 16000}, 1024, 512, AL_FORMAT_MONO16},    {{1, 16, 22050}, 2048, 1024, AL_FORMAT_MONO16},
        {{1, 16, 44100}, 4096, 2048, AL_FORMAT_MONO16},   {{2, 16, 44100}, 8192, 2048, AL_FORMAT_STEREO16},
        {{2, 16, 48000}, 8192, 2048, AL_FORMAT_STEREO16}, {{2, 16, 96000}, 16384, 4096, AL_FORMAT_STEREO16},
        {{1, 8, 8000}, 256, 256, AL_FORMAT_MONO8},        {{2, 8, 22050}, 2048, 1024, AL_FORMAT_STEREO8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format.channels) + "x" + std::to_string(c.format.bitsPerSample) + "@" +
                     std::to_string(c.format.samplesPerSecond));
        audio::AudioOutputImpl output(c.format);
        EXPECT_EQ(output.getBufferBytes(), c.bytes);
        EXPECT_EQ(output.getBufferBytes() / (c.format.channels * c.format.bitsPerSample / 8), c.frames);
        EXPECT_EQ(output.getALFormat(), c.alFormat);
        EXPECT_FALSE(output.isRunning());
    }
}

TEST_F(Output, FormatsAreCheckedChannelsFirstThenBitsThenRate) {
    // The row {3, 24, 44000} is wrong in all three values and must name the channels. Each other
    // row has a single wrong value, so its message shows which check refused it.
    const struct {
        audio::AudioFormat format;
        const char* problem;
    } cases[] = {
        {{3, 16, 44100}, "count of channels"}, {{0, 16, 44100}, "count of channels"},
        {{2, 24, 44100}, "bits per sample"},   {{2, 16, 44000}, "samples per second"},
        {{3, 24, 44000}, "count of channels"}, {{1, 8, 0}, "samples per second"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownText<lang::Exception>([&] { audio::AudioOutput output(c.format); }),
                  std::string("Unsupported ") + c.problem + " while creating AudioOutput");
        EXPECT_EQ(thrownText<lang::Exception>([&] { audio::AudioInput input(c.format); }),
                  std::string("Unsupported ") + c.problem + " while creating AudioInput");
    }
    audio::AudioInput input({1, 16, 8000});
    EXPECT_TRUE(input.start());
    input.stop();
}

TEST_F(Output, OneAudioThreadPerStartedOutput) {
    audio::AudioOutput a({2, 16, 44100});
    EXPECT_EQ(audioThreads(), 0);
    EXPECT_TRUE(a.start());
    // Starting a running output again succeeds but must not add a second thread, which the count
    // of 1 below confirms.
    EXPECT_TRUE(a.start());
    ASSERT_TRUE(runs(a));
    EXPECT_TRUE(eventually([] { return audioThreads() == 1; }));
    {
        audio::AudioOutput b({1, 8, 8000});
        // Stopped at once, then started again: still one thread.
        b.start();
        b.stop();
        b.start();
        ASSERT_TRUE(runs(b));
        EXPECT_TRUE(eventually([] { return audioThreads() == 2; }));
        a.stop();
        EXPECT_FALSE(a.isRunning());
        // Stopping twice is allowed and must leave the thread of b alone.
        a.stop();
        EXPECT_TRUE(eventually([] { return audioThreads() == 1; }));
    }
    // Asserted without polling: destroying a started output may not return before its thread has
    // ended.
    EXPECT_EQ(audioThreads(), 0);
}

TEST_F(Output, MasterVolume) {
    audio::AudioOutput output({2, 16, 44100});
    // Before the first start the getter reports -1. A value set while stopped is kept and shows
    // after the next start, and one set while running is readable at once.
    EXPECT_EQ(output.getMasterVolume(), -1.0f);
    output.start();
    ASSERT_TRUE(runs(output));
    EXPECT_EQ(output.getMasterVolume(), 1.0f);
    output.stop();
    output.setMasterVolume(0.5f);
    output.start();
    ASSERT_TRUE(runs(output));
    EXPECT_EQ(output.getMasterVolume(), 0.5f);
    output.setMasterVolume(0.25f);
    EXPECT_EQ(output.getMasterVolume(), 0.25f);
}

TEST_F(Output, StopAndStartResumeTheVoices) {
    audio::AudioOutput output({2, 16, 44100});
    // An output that is not running refuses to play and returns -1 instead of a voice id.
    EXPECT_EQ(output.play(new audio::AudioClip(pcm16({1, 2}).data(), 4, {}), false, 0, 0, 1, 1, 0, 0, 0), -1);

    // 44100 frames of 4 bytes for 20 seconds make 3528000 bytes, so the clip does not run out
    // while the output is stopped and restarted. The raw pointer is only for looking at the reads
    // and is good as long as the clip holds the stream.
    auto* stream = new RecordingStream(wav(Bytes(44100 * 4 * 20)));
    const lang::Ptr<audio::AudioClip> clip(
        new audio::AudioClip(lang::Ptr<io::InputStream>(stream), io::FILEFORMAT_WAV));
    // Opening the clip has already read the header. Those reads are counted here so that the three
    // awaited below come from playback.
    const size_t opened = stream->snapshot().size();
    output.start();
    const int id = output.play(clip, false, 0, 0, 1, 1, 0, 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(eventually([&] { return stream->snapshot().size() >= opened + 3; }));
    output.stop();
    EXPECT_EQ(output.play(clip, false, 0, 0, 1, 1, 0, 0, 0), -1);
    EXPECT_TRUE(output.isPlaying(id));
    // Taken after stop(), so the last entry is where the voice stood. If that read began at 8236
    // and delivered 8192 bytes, the first read after the restart must begin at 16428.
    const auto before = stream->snapshot();
    const auto [lastAt, lastSize] = before.back();

    output.start();
    ASSERT_TRUE(eventually([&] { return stream->snapshot().size() > before.size(); }));
    // The voice goes on where it stood.
    EXPECT_EQ(stream->snapshot()[before.size()].first, lastAt + static_cast<int64_t>(lastSize));
}

TEST_F(Output, SessionStaysActiveUntilTheLastOutputStops) {
    audio::AudioOutput a({2, 16, 44100}), b({1, 16, 22050});
    EXPECT_EQ(session().getCategory(), audio::openal::AudioSession::CATEGORY_AMBIENT);
    a.start();
    b.start();
    // Both must be running before the count is compared, otherwise it could still be below 2.
    ASSERT_TRUE(runs(a) && runs(b));
    EXPECT_TRUE(session().isActive());
    EXPECT_EQ(audio::AudioOutputImpl::getRunningCount(), 2);
    a.stop();
    EXPECT_TRUE(session().isActive());
    b.stop();
    EXPECT_FALSE(session().isActive());
    EXPECT_EQ(audio::AudioOutputImpl::getRunningCount(), 0);
}

TEST_F(Output, InterruptionRestartsTheOutputsThatWereRunning) {
    // The three cases an interruption has to tell apart: running when it begins, started but
    // stopped before it, and never started. Only the first may come back.
    audio::AudioOutput running({2, 16, 44100}), stopped({2, 16, 44100}), never({1, 16, 44100});
    running.start();
    stopped.start();
    ASSERT_TRUE(runs(running) && runs(stopped));
    const int id =
        running.play(new audio::AudioClip(Bytes(400000).data(), 400000, {}), true, 0, 0, 1, 1, 0, 0, 0);
    stopped.stop();

    // The interruption stops the output, its thread and the session but keeps the voice, so the id
    // stays valid and plays on after the end.
    session().beginInterruption();
    EXPECT_FALSE(running.isRunning());
    EXPECT_FALSE(session().isActive());
    EXPECT_TRUE(running.isPlaying(id));
    EXPECT_TRUE(eventually([] { return audioThreads() == 0; }));

    session().endInterruption();
    EXPECT_TRUE(session().isActive());
    ASSERT_TRUE(runs(running));
    EXPECT_TRUE(running.isPlaying(id));
    EXPECT_FALSE(stopped.isRunning());
    EXPECT_FALSE(never.isRunning());
    // The source plays at once; the feeding thread names itself when it gets to run.
    EXPECT_TRUE(eventually([] { return audioThreads() == 1; }));
    // Another end without a beginning starts nothing more.
    running.stop();
    // The first end has used up the record of what to restart, so this one must leave the stopped
    // output alone.
    session().endInterruption();
    EXPECT_FALSE(running.isRunning());
}
