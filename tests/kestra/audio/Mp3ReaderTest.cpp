/*
 * Encodes sines to MP3 in memory, decodes them through AudioReader or AudioClip and checks what
 * comes back. MP3 is lossy and shifts the sound, so a decoded signal is compared with its source
 * by the best correlation over a range of lags, and its length only within bounds. Exact
 * comparison is kept for two decodings of the same file. The damage tests separate input that must
 * be refused on opening, with the stream's name in the message, from input that must open and
 * decode to a limited length.
 */
#include "AudioTestData.h"
#include "Mp3TestData.h"

#include "audio/AudioClip.h"
#include "audio/AudioReader.h"
#include "io/ByteArrayInputStream.h"
#include "lang/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace audiotest;

namespace {

// The decoder's delay plus the encoder's, in samples, with room to spare.
constexpr int MAX_DELAY = 4000;

// A file's bytes under its name, as the bundle's streams give them.
class NamedStream : public io::ByteArrayInputStream {
public:
    NamedStream(const Bytes& bytes, std::string name)
        : io::ByteArrayInputStream(bytes), m_name(std::move(name)) {}
    std::string toString() override { return m_name; }

private:
    std::string m_name;
};

// Decoded whole, told MP3 by its name when its content does not say.
std::vector<int16_t> decodeAll(const Bytes& file, int32_t piece = 4096) {
    audio::AudioReader reader(new NamedStream(file, "song.mp3"), io::FILEFORMAT_UNKNOWN);
    return samples16(readAll(reader, piece));
}

// Adds 11 bytes in front: ten of header, whose size field of 1 leaves the header itself out, and
// the padding byte. With an empty file the result is a tag and nothing else.
Bytes withId3Tag(const Bytes& file) {
    // An ID3v2.3 tag with one padding byte, its size written as a synchsafe integer.
    Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 1, 0};
    std::copy(file.begin(), file.end(), std::back_inserter(tagged));
    return tagged;
}

} // namespace

TEST(Mp3Reader, ASineComesBackAsThatSine) {
    // 44100 Hz is an MPEG-1 rate with 1152 samples a frame, 16000 and 22050 Hz are MPEG-2 rates
    // with 576, so both frame sizes are decoded.
    const struct { int rate, kbps; } cases[] = {{16000, 32}, {44100, 128}, {22050, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<int16_t> original = sine16(440, c.rate, c.rate * 2);
        const Bytes file = mp3File(original, 1, c.rate, c.kbps);
        audio::AudioReader reader(memory(file), io::FILEFORMAT_UNKNOWN);
        EXPECT_EQ(reader.getKind(), io::FILEFORMAT_MP3);
        EXPECT_EQ(reader.getDataSize(), -1);
        EXPECT_EQ(reader.getChannels(), 1);
        EXPECT_EQ(reader.getSampleRate(), c.rate);
        EXPECT_EQ(reader.getBitsPerSample(), 16);
        // The rate of the decoded PCM, not of the MP3: 88200 bytes a second for 16-bit mono at
        // 44100 Hz.
        EXPECT_EQ(reader.getByteRate(), 2 * c.rate);
        const std::vector<int16_t> decoded = samples16(readAll(reader, 1000));
        EXPECT_GE(decoded.size(), original.size());
        EXPECT_LE(decoded.size(), original.size() + 2 * MAX_DELAY);
        EXPECT_GT(bestCorrelation(original, decoded, MAX_DELAY, c.rate / 4), 0.95);
    }
}

TEST(Mp3Reader, AnId3TagAndStereoAreRead) {
    std::vector<int16_t> stereo;
    for (int16_t s : sine16(440, 44100, 44100)) {
        stereo.push_back(s);
        // With the right channel as the left one negated, mixing the two into one would cancel the
        // sine and leave nothing to correlate.
        stereo.push_back(int16_t(-s));
    }
    const Bytes file = withId3Tag(mp3File(stereo, 2, 44100, 128));
    EXPECT_EQ(io::detectFileFormat(*memory(file)), io::FILEFORMAT_MP3);
    audio::AudioReader reader(memory(file), io::FILEFORMAT_UNKNOWN);
    EXPECT_EQ(reader.getChannels(), 2);
    EXPECT_EQ(reader.getBlockAlign(), 4);
    std::vector<int16_t> left;
    const std::vector<int16_t> decoded = samples16(readAll(reader, 4096));
    for (size_t i = 0; i + 1 < decoded.size(); i += 2)
        left.push_back(decoded[i]);
    EXPECT_GT(bestCorrelation(sine16(440, 44100, 44100), left, MAX_DELAY, 11025), 0.95);
}

TEST(Mp3Reader, ReadsFromAnyPositionAndAgainFromTheStart) {
    const Bytes file = mp3File(sine16(440, 16000, 16000), 1, 16000, 32);
    const std::vector<int16_t> whole = decodeAll(file);
    audio::AudioReader reader(memory(file), io::FILEFORMAT_UNKNOWN);
    std::vector<uint8_t> piece(200);
    // Forward past what was decoded, then back to the start.
    ASSERT_EQ(reader.readData(piece.data(), 20000, 200), 200);
    // Offsets and lengths are in bytes: 20000 bytes in is sample 10000, and 200 bytes are 100
    // samples.
    EXPECT_EQ(samples16(piece), std::vector<int16_t>(whole.begin() + 10000, whole.begin() + 10100));
    ASSERT_EQ(reader.readData(piece.data(), 0, 200), 200);
    EXPECT_EQ(samples16(piece), std::vector<int16_t>(whole.begin(), whole.begin() + 100));
    EXPECT_EQ(reader.readData(piece.data(), int32_t(whole.size() * 2), 200), 0);
}

TEST(Mp3Reader, DamagedFilesAreErrorsOrShortSoundsNeverCrashes) {
    const Bytes file = mp3File(sine16(440, 16000, 16000), 1, 16000, 32);
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    Bytes badHeader = file;
    badHeader[2] = 0xFF; // bitrate index 15 and rate index 3: no frame header
    Bytes tagOnly = withId3Tag({});
    // 0x55 never forms the 0xFF that opens a frame header, so the search after the tag finds
    // nothing.
    Bytes tagThenNoise = withId3Tag(Bytes(5000, 0x55));
    const std::pair<const char*, Bytes> refused[] = {
        {"empty", {}},         {"three bytes", {0xFF, 0xF3, 0x48}}, {"png", png},
        {"tag only", tagOnly}, {"tag, then noise", tagThenNoise},
    };
    for (const auto& [name, bytes] : refused) {
        lang::Ptr<io::InputStream> stream(new NamedStream(bytes, "song.mp3"));
        try {
            audio::AudioReader reader(stream, io::FILEFORMAT_UNKNOWN);
            ADD_FAILURE() << name << " was read";
        } catch (const lang::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("song.mp3"), std::string::npos) << name << ": " << e.what();
        }
    }
    // Cut or damaged inside the frames: what decodes is played.
    Bytes damaged = file;
    // XOR with a non-zero value changes the byte for certain; one in 97 is hit, from byte 400 on.
    for (size_t i = 400; i < damaged.size(); i += 97)
        damaged[i] ^= 0x5A;
    const std::pair<const char*, Bytes> played[] = {
        {"first frames", Bytes(file.begin(), file.begin() + 500)},
        {"half", Bytes(file.begin(), file.begin() + long(file.size() / 2))},
        {"damaged", damaged},
        // The decoder steps over a frame it cannot read to the next one.
        {"bad first header", badHeader},
    };
    for (const auto& [name, bytes] : played) {
        const std::vector<int16_t> decoded = decodeAll(bytes);
        // 16000 samples were encoded and 8000 more are allowed for delay and padding. There is no
        // lower bound, as damage may cost any part of the sound.
        EXPECT_LE(decoded.size(), 16000u + 2 * MAX_DELAY) << name;
    }
}

TEST(Mp3Reader, AClipDecodedIntoMemoryKeepsTheSound) {
    const std::vector<int16_t> original = sine16(440, 16000, 8000);
    audio::AudioClip clip(memory(mp3File(original, 1, 16000, 32)), io::FILEFORMAT_UNKNOWN);
    EXPECT_EQ(clip.getSampleRate(), 16000);
    // Room for 20000 samples, well over the 8000 encoded plus delay, so a single read can take the
    // whole clip.
    std::vector<uint8_t> bytes(40000);
    audio::AudioClipCursor cursor;
    const int32_t n = clip.read(bytes.data(), int32_t(bytes.size()), cursor);
    // Cuts off the unused zeros, which would otherwise pass for decoded samples.
    bytes.resize(size_t(n));
    EXPECT_GT(bestCorrelation(original, samples16(bytes), MAX_DELAY, 2000), 0.95);
}
