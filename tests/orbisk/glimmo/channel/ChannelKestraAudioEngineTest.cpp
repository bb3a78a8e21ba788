/*
 * Runs ChannelKestraAudioEngine on a real audio::AudioOutput whose sound goes to a wave file, so
 * no sound device is needed. The static WaveDriver sets the environment before the tests run, and
 * each test then gets its own bundle root with two generated clips and a started output. The
 * captured sound is not read back: the tests predict the ids of coming voices with nextVoice() and
 * ask the output which of them are playing. The order of calls therefore matters, since voices
 * started after the probe take the ids that follow it.
 */
#include "glimmo/channel/ChannelKestraAudioEngine.h"

#include "CoreTestSupport.h"
#include "io/Roots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// OpenAL's wave driver writing into a file of its own, set before the first OpenAL call.
struct WaveDriver {
    WaveDriver() {
        std::string pattern = (std::filesystem::temp_directory_path() / "channel-wave-XXXXXX").string();
        // mkdtemp replaces the X's inside pattern itself, so after success pattern is the real
        // directory. On failure dir stays empty, and the destructor then removes nothing.
        dir = mkdtemp(pattern.data()) ? pattern : std::string();
        const std::string conf = std::string(dir).append("/alsoft.conf");
        std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << dir << "/capture.wav\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    ~WaveDriver() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

WaveDriver waveDriver;

// A mono 16-bit WAV file of the given samples.
std::string wavFile(const std::vector<int16_t>& samples) {
    std::string out;
    // Writes the low byte first, as WAV wants: put(44100, 4), which is 0xAC44, appends 44 AC 00
    // 00.
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(char((value >> (8 * i)) & 0xff));
    };
    const uint32_t data = uint32_t(samples.size() * 2);
    out.append("RIFF");
    // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
    // the data header make 36. A clip of 441000 samples has 882000 data bytes, so 882036 is
    // written.
    put(36 + data, 4);
    out.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(88200, 4);
    put(2, 2);
    put(16, 2);
    out.append("data");
    put(data, 4);
    for (int16_t s : samples)
        put(uint16_t(s), 2);
    return out;
}

// A bundle root of its own holding ten-second clips, so that voices are still playing when checked
// (the output mixes ahead on its own thread).
class ChannelKestraAudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "channel-sounds-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_dir = pattern;
        // The bundle root is shared by the whole process, so the old one is kept for TearDown to
        // put back.
        m_oldRoot = io::getBundleRoot();
        io::setBundleRoot(m_dir + "/");
        ASSERT_TRUE(output.start());
        write("click.wav", wavFile(std::vector<int16_t>(441000, 1000)));
        write("swipe.wav", wavFile(std::vector<int16_t>(441000, -1000)));
    }
    void TearDown() override {
        output.stop();
        io::setBundleRoot(m_oldRoot);
        std::filesystem::remove_all(m_dir);
    }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(std::string(m_dir).append("/").append(name), std::ios::binary) << content;
    }
    // The id the mixer gives the next voice, found by playing a probe clip of the test's own.
    int32_t nextVoice() {
        const std::string file = wavFile(std::vector<int16_t>(100, 0));
        lang::Ptr<audio::AudioClip> probe(
            new audio::AudioClip(file.data(), int32_t(file.size()), {1, 16, 44100}));
        // Ids are taken to run on by one: if the probe got 7, it is stopped and 8 is returned.
        // Call this straight before the plays to be checked, as another voice started in between
        // would shift the ids.
        const int32_t id = output.play(probe, false, 1, 0, 1, 1, 0, 0, 0);
        EXPECT_GE(id, 0);
        output.stop(id);
        return id + 1;
    }

    std::string m_dir, m_oldRoot;
    audio::AudioOutput output{{2, 16, 44100}};
};

TEST_F(ChannelKestraAudioEngineTest, PlaysOverlapOnTrackZeroUntilUnloaded) {
    glimmotv::ChannelKestraAudioEngine engine(&output);
    engine.loadSound("click.wav", "toggle");
    engine.loadSound("swipe.wav", "swipe");
    const int32_t first = nextVoice();
    engine.playAudio("toggle");
    engine.playAudio("toggle");
    engine.playAudio("swipe");
    EXPECT_TRUE(output.isPlaying(first));
    EXPECT_TRUE(output.isPlaying(first + 1));
    EXPECT_TRUE(output.isPlaying(first + 2));

    engine.unloadSound("toggle");
    // Both voices of the name stop, not just the latest one.
    EXPECT_FALSE(output.isPlaying(first));
    EXPECT_FALSE(output.isPlaying(first + 1));
    EXPECT_TRUE(output.isPlaying(first + 2));
    engine.unloadSound("never loaded");
    EXPECT_TRUE(output.isPlaying(first + 2));
}

TEST_F(ChannelKestraAudioEngineTest, SecondLoadReplacesTheClip) {
    glimmotv::ChannelKestraAudioEngine engine(&output);
    engine.loadSound("click.wav", "toggle");
    const int32_t old = nextVoice();
    engine.playAudio("toggle");
    engine.loadSound("swipe.wav", "toggle");
    engine.playAudio("toggle");
    // Unloading stops the new clip's voices; the replaced clip is no longer under the name.
    engine.unloadSound("toggle");
    EXPECT_TRUE(output.isPlaying(old));
    EXPECT_FALSE(output.isPlaying(old + 1));
}

TEST_F(ChannelKestraAudioEngineTest, UnknownNameIsLoggedAndNothingPlays) {
    glimmotv::ChannelKestraAudioEngine engine(&output);
    nbx::test::LogRecorder log;
    const int32_t next = nextVoice();
    engine.playAudio("nope");
    EXPECT_FALSE(output.isPlaying(next));
    bool logged = false;
    for (const auto& r : log.records())
        logged |= r.tag == "ChannelKestraAudioEngine" && r.level == lang::log::ERROR &&
                  r.message == "Error when playing audioClip with id: nope";
    EXPECT_TRUE(logged);
}

TEST_F(ChannelKestraAudioEngineTest, BadFilesThrowAndKeepTheLoadedClip) {
    const std::string good = wavFile(std::vector<int16_t>(441000, 1000));
    write("text.wav", "just some words, not a sound\n");
    // The whole header is 44 bytes, so 30 bytes end inside the format chunk, before the data chunk
    // begins.
    write("truncated.wav", good.substr(0, 30));
    write("png.wav", std::string("\x89PNG\r\n\x1a\n", 8).append(64, '\0'));
    glimmotv::ChannelKestraAudioEngine engine(&output);
    engine.loadSound("click.wav", "toggle");
    for (const char* file : {"missing.wav", "text.wav", "truncated.wav", "png.wav", "../outside.wav"}) {
        SCOPED_TRACE(file);
        EXPECT_ANY_THROW(engine.loadSound(file, "toggle"));
    }
    const int32_t next = nextVoice();
    // The failed loads used this same name, so it plays only if they left click.wav's clip in
    // place.
    engine.playAudio("toggle");
    EXPECT_TRUE(output.isPlaying(next));
}

} // namespace
