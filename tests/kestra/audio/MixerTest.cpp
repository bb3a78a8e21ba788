/*
 * Drives an AudioMixer by hand: a test starts voices with play(), pulls PCM out with mix() and
 * compares the samples with values worked out from the clip. Voices move on only through mix(), so
 * the order of play, pause, stop and mix calls is the test's clock, counted in frames. Clips are
 * built in memory, often from constant samples, so that a gap, a wrong gain or a voice too many
 * shows in the numbers. Many 16-bit results are allowed one step of error, since mixing goes
 * through floats.
 */
#include "AudioTestData.h"
#include "kestra/io/TempRoots.h"

#include "audio/AudioMixer.h"
#include "audio/CompositeAudioClip.h"
#include "io/ByteArrayInputStream.h"
#include "lang/Exception.h"
#include "lang/Log.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace audiotest;

namespace {

const audio::AudioFormat kStereo16{2, 16, 44100};
const audio::AudioFormat kMono16{1, 16, 44100};
const audio::AudioFormat kMono8{1, 8, 44100};

lang::Ptr<audio::AudioClip> raw(const Bytes& bytes, const audio::AudioFormat& format) {
    return new audio::AudioClip(bytes.data(), static_cast<int32_t>(bytes.size()), format);
}

lang::Ptr<audio::AudioClip> constant16(int16_t value, int channels, int frames) {
    return raw(pcm16(std::vector<int16_t>(static_cast<size_t>(channels) * frames, value)),
               {channels, 16, 44100});
}

// A clip whose length is not known, as an Ogg clip's is not.
class UnknownLengthClip : public audio::AudioClip {
public:
    using audio::AudioClip::AudioClip;
    // The mixer cannot tell from this where the clip ends, so a fade-out has no point to be
    // measured from; read() still delivers the data.
    int32_t getDataSize() const override { return -1; }
};

class BrokenClip : public audio::AudioClip {
public:
    using audio::AudioClip::AudioClip;
    // The clip is built with ordinary data and a valid size, so play() accepts it and the failure
    // comes only when mix() asks for samples.
    int32_t read(void*, int32_t, audio::AudioClipCursor&) override { throw lang::Exception("broken stream"); }
};

struct LogRecorder : lang::log::Listener {
    LogRecorder() { lang::log::addListener(this); }
    ~LogRecorder() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& r) override { records.push_back({r.level, r.message}); }
    std::vector<std::pair<int, std::string>> records;
};

class Mixer : public ::testing::Test {
protected:
    void SetUp() override { mixer.setEnabled(true); }

    // Fills in the plain values: no loop, track 0, no repeats, no fade at the start and none at
    // the end. Returns the voice's id, or -1 when the mixer refuses it.
    int play(const lang::Ptr<audio::AudioClip>& clip, float volume = 1, float speed = 1, float delay = 0) {
        return mixer.play(clip, false, 0, 0, volume, speed, delay, 0, 0);
    }
    Bytes mix(const audio::AudioFormat& format, int frames) {
        // The 0xAB filling makes a byte that the mixer leaves unwritten stand out, since silence
        // must be written as 0 or 128 and not just skipped.
        Bytes out(static_cast<size_t>(frames) * format.channels * format.bitsPerSample / 8, 0xAB);
        mixer.mix(format, out.data(), static_cast<int32_t>(out.size()));
        return out;
    }
    std::vector<int16_t> mix16(const audio::AudioFormat& format, int frames) {
        return samples16(mix(format, frames));
    }
    // Every sample within one step of value: the scaling to and from floats may lose one.
    static bool allNear(const std::vector<int16_t>& samples, int value) {
        for (int16_t v : samples)
            if (std::abs(v - value) > 1) return false;
        return !samples.empty();
    }

    // Each test gets a new fixture and so a new mixer, but within a test voices, limits and track
    // volumes carry over, hence the stopAll() calls between cases.
    audio::AudioMixer mixer;
};

} // namespace

TEST_F(Mixer, SixteenBitClipComesBackWithinOneStep) {
    std::vector<int16_t> in{-32768, 32767, -1, 1, 0, 12345, -12345, 32766};
    uint32_t state = 7;
    // The unsigned state wraps without undefined behaviour and starts from a fixed seed, so each
    // run mixes the same samples. The loop stops at 4096 samples, which is one pass of 2048 stereo
    // frames.
    while (in.size() < 4096)
        in.push_back(static_cast<int16_t>((state = state * 1103515245u + 12345u) >> 16));
    play(raw(pcm16(in), kStereo16));
    const auto out = mix16(kStereo16, 2048);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Truncation only ever moves a value one step nearer to zero.
        EXPECT_TRUE(out[i] == in[i] || out[i] == in[i] - (in[i] > 0 ? 1 : -1))
            << i << ": " << in[i] << " -> " << out[i];
    }
    // The loop would also pass -32767 here; the lowest value has to survive exactly.
    EXPECT_EQ(out[0], -32768);
}

TEST_F(Mixer, EightBitClipComesBackUnchanged) {
    Bytes in(1000);
    // 37 is odd, so i * 37 modulo 256 runs through all 256 byte values before repeating, and 1000
    // samples cover every 8-bit level.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 37);
    play(raw(in, kMono8));
    EXPECT_EQ(mix(kMono8, 1000), in);
}

TEST_F(Mixer, SilenceIsZeroForSixteenBitsAndCentredForEightBits) {
    EXPECT_EQ(mix(kStereo16, 512), Bytes(2048, 0));
    EXPECT_EQ(mix(kMono8, 512), Bytes(512, 128));
    EXPECT_EQ(mix({2, 8, 22050}, 100), Bytes(200, 128));
}

TEST_F(Mixer, FullScaleVoicesClamp) {
    play(constant16(30000, 2, 100));
    play(constant16(30000, 2, 100));
    // At volume 2 the three mono voices add -180000 to the +60000 of the first two, far below
    // -32768. Were a voice's volume capped at 1, the sum would be -30000 and the check would fail.
    play(constant16(-30000, 1, 100), 2);
    play(constant16(-30000, 1, 100), 2);
    play(constant16(-30000, 1, 100), 2);
    const auto out = mix16(kStereo16, 100);
    EXPECT_EQ(out[0], -32768);
    mixer.stopAll();
    play(constant16(30000, 2, 100));
    play(constant16(30000, 2, 100));
    EXPECT_EQ(mix16(kStereo16, 100), std::vector<int16_t>(200, 32767));
    // 8-bit samples are centred on 128: two voices at 250 add 122 each, making 372, which clamps
    // to 255, and two at 5 take off 123 each, making -118, which clamps to 0. The earlier voices
    // have used up their 100 frames and add nothing.
    play(raw(Bytes(100, 250), kMono8));
    play(raw(Bytes(100, 250), kMono8));
    EXPECT_EQ(mix(kMono8, 100), Bytes(100, 255));
    play(raw(Bytes(100, 5), kMono8));
    play(raw(Bytes(100, 5), kMono8));
    EXPECT_EQ(mix(kMono8, 100), Bytes(100, 0));
}

TEST_F(Mixer, ChannelsAndSampleWidthsBetweenClipAndOutput) {
    // Stereo on mono keeps the left sample, 1000 out of {1000, 7}, and does not average. From 8 to
    // 16 bits, 192 is 64 of 128 steps above the centre, half of 32767, cut from 16383.5 to 16383;
    // 0 becomes -32767, not -32768.
    const struct {
        const char* what;
        Bytes clip;
        audio::AudioFormat clipFormat, output;
        Bytes expected;
    } cases[] = {
        {"mono on stereo", pcm16({1000, -2000}), kMono16, kStereo16, pcm16({1000, 1000, -2000, -2000})},
        {"stereo on mono", pcm16({1000, 7, -2000, 9}), kStereo16, kMono16, pcm16({1000, -2000})},
        {"16-bit on 8-bit", pcm16({0, 16384, -16384, 32767, -32768}), kMono16, kMono8,
         Bytes{128, 192, 64, 255, 0}},
        {"8-bit on 16-bit", Bytes{128, 192, 0}, kMono8, kMono16, pcm16({0, 16383, -32767})},
        {"8-bit mono on 8-bit stereo", Bytes{10, 200}, kMono8, {2, 8, 44100}, Bytes{10, 10, 200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mixer.stopAll();
        play(raw(c.clip, c.clipFormat));
        const int frames =
            static_cast<int>(c.expected.size()) / (c.output.channels * c.output.bitsPerSample / 8);
        EXPECT_EQ(mix(c.output, frames), c.expected);
    }
}

TEST_F(Mixer, DelayedStartBeginsAtTheFrameWhereTheDelayEnds) {
    play(constant16(1000, 2, 44100), 1, 1, 0.5f);
    // 22050 frames of delay: ten whole passes of 2048 frames, then 1570 frames into the eleventh.
    for (int pass = 0; pass < 10; ++pass)
        ASSERT_EQ(mix16(kStereo16, 2048), std::vector<int16_t>(4096, 0)) << pass;
    const auto out = mix16(kStereo16, 2048);
    size_t first = 0;
    while (first < out.size() && out[first] == 0)
        ++first;
    // first counts interleaved samples, so half of it is the frame. If nothing were heard it would
    // stop at 4096, giving frame 2048, and the check would fail.
    EXPECT_NEAR(static_cast<double>(first / 2), 1570.0, 1.0);
    EXPECT_NEAR(out.back(), 1000, 1);
}

TEST_F(Mixer, VoiceArgumentsThatAreNotNumbersMixNothingHarmful) {
    const auto clip = constant16(1000, 2, 4096);
    // A delay that is not a number or is negative starts the voice at once. A volume that is not a
    // number, or a speed that is not a number, zero, negative or huge, must give silence, while an
    // infinite volume is still heard.
    const struct {
        float volume, speed, delay;
        bool heard;
    } cases[] = {{1, 1, NAN, true}, {1, 1, -1, true},  {NAN, 1, 0, false},     {1, NAN, 0, false},
                 {1, 0, 0, false},  {1, -2, 0, false}, {INFINITY, 1, 0, true}, {1, 1e30f, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.speed) + " " +
                     std::to_string(c.delay));
        mixer.stopAll();
        play(clip, c.volume, c.speed, c.delay);
        const auto out = mix16(kStereo16, 256);
        EXPECT_EQ(out[10] != 0, c.heard);
    }
}

TEST_F(Mixer, RepeatCountPlaysTheClipAgainThenStops) {
    // A repeat count of 2 means three runs in all, 900 frames or 1800 samples. The ten passes
    // cover 2560 frames, so the silence after the last run is checked too, and as 300 is no
    // multiple of 256 the clip starts again in the middle of a pass.
    const int id = mixer.play(constant16(1000, 2, 300), false, 0, 2, 1, 1, 0, 0, 0);
    int heard = 0;
    for (int pass = 0; pass < 10; ++pass)
        for (int16_t v : mix16(kStereo16, 256))
            heard += v != 0;
    EXPECT_EQ(heard, 3 * 300 * 2);
    EXPECT_FALSE(mixer.isPlaying(id));
}

TEST_F(Mixer, LoopingVoicePlaysUntilStopped) {
    const int id = mixer.play(constant16(1000, 2, 300), true, 3, 0, 1, 1, 0, 0, 0);
    // A pass of 512 frames is longer than the 300-frame clip, so each one crosses the seam at
    // least once, and a single zero sample there fails the check.
    for (int pass = 0; pass < 10; ++pass)
        ASSERT_TRUE(allNear(mix16(kStereo16, 512), 1000)) << pass;
    EXPECT_TRUE(mixer.isPlaying(id));
    mixer.stop(id);
    EXPECT_FALSE(mixer.isPlaying(id));
    EXPECT_EQ(mix16(kStereo16, 512), std::vector<int16_t>(1024, 0));
}

TEST_F(Mixer, PlayIsRefusedWhenDisabledFullOrEmpty) {
    const auto clip = constant16(1000, 2, 100);
    mixer.setTrackVoiceLimit(1, 0);
    EXPECT_EQ(mixer.play(clip, false, 1, 0, 1, 1, 0, 0, 0), -1);

    mixer.setTrackVoiceLimit(2, 3);
    const int a = mixer.play(clip, false, 2, 0, 1, 1, 0, 0, 0);
    const int b = mixer.play(clip, false, 2, 0, 1, 1, 0, 0, 0);
    // Lets a and b become active; c, started after it, is still pending when the voices are
    // counted.
    mix(kStereo16, 10);
    const int c = mixer.play(clip, false, 2, 0, 1, 1, 0, 0, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    mixer.pause(a);
    // Paused, active and pending voices all count.
    EXPECT_EQ(mixer.getTrackVoiceCount(2), 3);
    EXPECT_EQ(mixer.play(clip, false, 2, 0, 1, 1, 0, 0, 0), -1);
    mixer.stop(b);
    EXPECT_EQ(mixer.getTrackVoiceCount(2), 2);
    EXPECT_GE(mixer.play(clip, false, 2, 0, 1, 1, 0, 0, 0), 0);

    EXPECT_EQ(play(nullptr), -1);
    EXPECT_EQ(play(new audio::CompositeAudioClip({})), -1);
    mixer.setEnabled(false);
    EXPECT_EQ(play(clip), -1);
    // Disabled is checked first: no track message then.
    EXPECT_EQ(mixer.play(clip, false, 9, 0, 1, 1, 0, 0, 0), -1);
}

TEST_F(Mixer, TrackArgumentsAreChecked) {
    const auto message = [](auto f) { return thrownText<lang::Exception>(f); };
    const auto clip = constant16(1, 1, 1);
    EXPECT_EQ(message([&] { mixer.getTrackVolume(8); }), "Track 8 out of bounds! Range [0-7]");
    EXPECT_EQ(message([&] { mixer.setTrackVolume(-1, 1); }), "Track -1 out of bounds! Range [0-7]");
    EXPECT_EQ(message([&] { mixer.setTrackVoiceLimit(8, 1); }), "Track 8 out of bounds! Range [0-7]");
    EXPECT_EQ(message([&] { mixer.getTrackVoiceCount(100); }), "Track 100 out of bounds! Range [0-7]");
    EXPECT_EQ(message([&] { mixer.play(clip, false, 8, 0, 1, 1, 0, 0, 0); }),
              "Track 8 out of bounds! Range [0-7]");
    // The refused play() must throw before it adds a voice.
    EXPECT_FALSE(mixer.isPlaying(clip));
}

TEST_F(Mixer, TrackAndVoiceVolumes) {
    const struct {
        float in, stored;
    } cases[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        mixer.setTrackVolume(2, c.in);
        EXPECT_EQ(mixer.getTrackVolume(2), c.stored) << c.in;
    }
    EXPECT_EQ(mixer.getTrackVolume(0), 1.0f);

    const auto clip = constant16(20000, 1, 1000);
    mixer.setTrackVolume(0, 0.5f);
    // Track and voice volumes multiply: 20000 * 0.5 * 0.5 = 5000. Raising the running voice's
    // volume to 1 leaves the track's half, so 10000 follows.
    mixer.play(clip, true, 0, 0, 0.5f, 1, 0, 0, 0);
    EXPECT_TRUE(allNear(mix16(kMono16, 10), 5000));
    mixer.setVolume(clip, 1.0f);
    EXPECT_TRUE(allNear(mix16(kMono16, 10), 10000));
}

TEST_F(Mixer, PauseHoldsThePositionAndStopEndsAtOnce) {
    std::vector<int16_t> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(100 * (i + 1));
    const auto clip = raw(pcm16(ramp), kMono16);
    play(clip);
    const auto first = mix16(kMono16, 100);
    mixer.pause(clip);
    EXPECT_TRUE(mixer.isPlaying(clip));
    EXPECT_EQ(mix16(kMono16, 100), std::vector<int16_t>(100, 0));
    mixer.resume(clip);
    const auto second = mix16(kMono16, 100);
    // The pass of silence while paused must not count: had the position moved on, this would be
    // ramp[200], 20100, and not 10100.
    EXPECT_NEAR(second[0], ramp[100], 1);
    EXPECT_NEAR(first[99], ramp[99], 1);
    mixer.stop(clip);
    EXPECT_FALSE(mixer.isPlaying(clip));
    EXPECT_EQ(mix16(kMono16, 100), std::vector<int16_t>(100, 0));
}

TEST_F(Mixer, SpeedResamplesAtUnchangedLoudness) {
    for (float speed : {0.5f, 0.75f, 1.5f, 2.0f}) {
        SCOPED_TRACE(speed);
        mixer.stopAll();
        play(constant16(8000, 1, 8000), 1, speed);
        const auto out = mix16(kMono16, 1000);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], 8000, 2) << i;
    }
    // At double speed each output frame is the mean of two source frames.
    mixer.stopAll();
    play(raw(pcm16({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}), kMono16), 1, 2);
    const auto out = mix16(kMono16, 4);
    const int16_t expected[] = {500, 2500, 4500, 6500};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], expected[i], 1) << i;
}

TEST_F(Mixer, FadesFollowThePositionAndNeverInvert) {
    const audio::AudioFormat format{1, 16, 8000};
    const auto clip = raw(pcm16(std::vector<int16_t>(16000, 16000)), format);
    // Two seconds of clip with a one-second fade at each end, so the fades meet at frame 8000.
    // With passes of 1000 frames, the pass from frame 3000 takes its level at 4000, 4/8 of 16000;
    // the pass from 11000 takes it at 12000, where 4000 of the last 8000 frames remain, again
    // giving 8000.
    mixer.play(clip, false, 0, 0, 1, 1, 0, 1.0f, 1.0f);
    std::vector<int16_t> out;
    for (int pass = 0; pass < 20; ++pass) {
        const auto piece = mix16(format, 1000);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    // Measured after each pass's read: the fade runs one pass (1000 frames) ahead.
    EXPECT_LT(out[0], 2100);
    EXPECT_NEAR(out[3000], 16000 * 4.0 / 8, 10);
    for (int i = 1; i <= 7000; ++i)
        ASSERT_GE(out[i], out[i - 1]) << i;
    EXPECT_NEAR(out[7000], 16000, 1);
    EXPECT_NEAR(out[11000], 16000 * 4.0 / 8, 10);
    for (int i = 7001; i < 16000; ++i)
        ASSERT_LE(out[i], out[i - 1]) << i;
    for (int16_t v : out)
        ASSERT_GE(v, 0);
    EXPECT_EQ(out[15999], 0);

    // Of a clip of unknown length only the start fades.
    mixer.play(new UnknownLengthClip(pcm16(std::vector<int16_t>(4000, 16000)).data(), 8000, format), false, 0,
               0, 1, 1, 0, 0, 1.0f);
    // The 4000 frames last half of the one-second fade-out asked for, so a fade counted back from
    // the end would hold the level at half or less.
    EXPECT_TRUE(allNear(mix16(format, 4000), 16000));
}

TEST_F(Mixer, BrokenClipStopsItsVoiceOnly) {
    LogRecorder log;
    const lang::Ptr<audio::AudioClip> broken(new BrokenClip(Bytes(400).data(), 400, kMono16));
    const int id = play(broken);
    play(constant16(3000, 1, 100));
    // The healthy voice is in the same pass and must lose none of its samples to the exception.
    EXPECT_TRUE(allNear(mix16(kMono16, 100), 3000));
    EXPECT_FALSE(mixer.isPlaying(id));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].first, lang::log::ERROR);
    EXPECT_NE(log.records[0].second.find("broken stream"), std::string::npos);
}

TEST_F(Mixer, CompositeClipPlaysItsPartsWithoutAGap) {
    const std::vector<lang::Ptr<audio::AudioClip>> parts{constant16(1000, 2, 150), constant16(2000, 2, 150)};
    const int id = play(new audio::CompositeAudioClip(parts));
    const auto out = mix16(kStereo16, 400);
    EXPECT_TRUE(allNear({out.begin(), out.begin() + 300}, 1000));
    EXPECT_TRUE(allNear({out.begin() + 300, out.begin() + 600}, 2000));
    for (int i = 600; i < 800; ++i)
        ASSERT_EQ(out[i], 0) << i;
    // The voice only has to be gone one pass after the clip ran out, not in that pass itself.
    mix(kStereo16, 10);
    EXPECT_FALSE(mixer.isPlaying(id));
}

TEST_F(Mixer, LoopingClipShorterThanAFrameIsNotReadOverAndOver) {
    struct CountingStream : io::ByteArrayInputStream {
        using io::ByteArrayInputStream::ByteArrayInputStream;
        size_t read(void* buffer, size_t count) override {
            ++reads;
            return io::ByteArrayInputStream::read(buffer, count);
        }
        int reads = 0;
    };
    auto* stream = new CountingStream(wav(Bytes{1, 2}));
    const lang::Ptr<audio::AudioClip> clip(
        new audio::AudioClip(lang::Ptr<io::InputStream>(stream), io::FILEFORMAT_WAV));
    const int id = mixer.play(clip, true, 0, 0, 1, 1, 0, 0, 0);
    const int opened = stream->reads;
    mix(kStereo16, 2048);
    // Starting over a two-byte clip for each of the 2048 frames would take thousands of reads; a
    // pass may use four at most. Reads made up to play() are subtracted, and the voice has to stay
    // alive.
    EXPECT_LE(stream->reads - opened, 4);
    EXPECT_TRUE(mixer.isPlaying(id));
}
