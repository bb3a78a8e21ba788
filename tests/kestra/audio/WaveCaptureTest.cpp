#include "AudioTestData.h"
#include "Mp3TestData.h"

#include "audio/AudioClip.h"
#include "audio/AudioOutput.h"
#include "io/ByteArrayInputStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace audiotest;

namespace {

// This program's OpenAL configuration: the wave driver writing 16-bit stereo at 44100 Hz into a
// file. It must be in place before the first OpenAL call, so it is written during static set-up.
struct WaveDriver {
    WaveDriver() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-audio-wave-XXXXXX").string();
        dir = mkdtemp(pattern.data()) ? pattern : std::string();
        capture = dir + "/capture.wav";
        const std::string conf = dir + "/alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\n"
                               "frequency = 44100\nhrtf = false\ndither = false\noutput-limiter = false\n"
                               "[wave]\nfile = "
                            << capture << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    ~WaveDriver() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir, capture;
};

WaveDriver waveDriver;

// A silent clip whose stream tells each time the mixer reads it: one read per mixed buffer.
class TickStream : public io::ByteArrayInputStream {
public:
    explicit TickStream(const Bytes& file) : io::ByteArrayInputStream(file) {}
    size_t read(void* buffer, size_t count) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++reads;
        }
        changed.notify_all();
        return io::ByteArrayInputStream::read(buffer, count);
    }
    // Waits (up to a generous limit) until done() holds, checking it at every read.
    template <class F> bool waitUntil(F done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(reads); });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int reads = 0;
};

// The left channel of the captured 16-bit stereo file.
std::vector<int16_t> capturedLeft(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), {});
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size =
            file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) | (uint32_t(file[at + 7]) << 24);
        if (std::memcmp(&file[at], "data", 4) == 0) {
            const auto all = samples16(
                Bytes(file.begin() + at + 8, file.begin() + std::min<size_t>(file.size(), at + 8 + size)));
            std::vector<int16_t> left;
            for (size_t i = 0; i < all.size(); i += 2)
                left.push_back(all[i]);
            return left;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Plays the clip to its end on a mono output of the rate and closes the device, so the capture is complete.
void playWhole(const lang::Ptr<audio::AudioClip>& clip, int rate) {
    audio::AudioOutput output({1, 16, rate});
    auto* ticks = new TickStream(wav(Bytes(4096), 1, rate, 16));
    const lang::Ptr<audio::AudioClip> probe(
        new audio::AudioClip(lang::Ptr<io::InputStream>(ticks), io::FILEFORMAT_WAV));
    ASSERT_TRUE(output.start());
    ASSERT_GE(output.play(probe, true, 1, 0, 1, 1, 0, 0, 0), 0);
    const int id = output.play(clip, false, 0, 0, 1, 1, 0, 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(ticks->waitUntil([&](int) { return !output.isPlaying(id); }));
    // Six more buffers mixed after the clip's last one: that one has been played by then.
    int after = 0;
    ASSERT_TRUE(
        ticks->waitUntil([&](int reads) { return after ? reads >= after : (after = reads + 7, false); }));
}

} // namespace

TEST(WaveCapture, ClipPlayedForHalfASecondIsInTheCapture) {
    const int rate = 44100, frames = rate / 2;
    // A chirp from 200 Hz to 3 kHz: it matches itself at one lag only.
    std::vector<int16_t> chirp(frames);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        chirp[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * (200 * t + 2800 * t * t)));
    }
    playWhole(new audio::AudioClip(pcm16(chirp).data(), frames * 2, {1, 16, rate}), rate);
    // The device is closed: the capture is complete.
    const std::vector<int16_t> left = capturedLeft(waveDriver.capture);
    ASSERT_GT(left.size(), size_t(frames));
    size_t onset = 0;
    while (onset < left.size() && std::abs(left[onset]) < 500)
        ++onset;
    ASSERT_LT(onset + frames, left.size());

    double best = 0;
    size_t bestLag = 0;
    double chirpEnergy = 0;
    for (int16_t v : chirp)
        chirpEnergy += double(v) * v;
    for (size_t lag = onset > 400 ? onset - 400 : 0; lag <= onset + 400 && lag + frames <= left.size();
         ++lag) {
        double dot = 0, energy = 0;
        for (int i = 0; i < frames; ++i) {
            dot += double(chirp[i]) * left[lag + i];
            energy += double(left[lag + i]) * left[lag + i];
        }
        const double r = energy > 0 ? dot / std::sqrt(chirpEnergy * energy) : 0;
        if (r > best) best = r, bestLag = lag;
    }
    EXPECT_GT(best, 0.95) << "at " << bestLag;
    RecordProperty("correlation", std::to_string(best));
    // Nothing but the clip was heard: the capture is quiet before its start.
    for (size_t i = 0; i + 2000 < bestLag; ++i)
        ASSERT_LT(std::abs(left[i]), 200) << i;
}

TEST(WaveCapture, Mp3ClipIsHeard) {
    const int rate = 44100;
    const std::vector<int16_t> tone = sine16(440, rate, rate);
    playWhole(new audio::AudioClip(memory(mp3File(tone, 1, rate, 128)), io::FILEFORMAT_UNKNOWN), rate);
    const std::vector<int16_t> left = capturedLeft(waveDriver.capture);
    size_t onset = 0;
    while (onset < left.size() && std::abs(left[onset]) < 500)
        ++onset;
    ASSERT_LT(onset + tone.size(), left.size());
    // The tone from a little before its first loud sample, against the sine over the decoder's delay.
    const size_t from = onset > 4000 ? onset - 4000 : 0;
    const std::vector<int16_t> heard(left.begin() + long(from), left.end());
    EXPECT_GT(bestCorrelation(tone, heard, 8000, rate / 4), 0.95);
}
