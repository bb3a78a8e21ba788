/*
 * Feeds hand-built WAV, Ogg and raw bytes to AudioReader and to audio clips, and checks format
 * fields, byte counts and error texts. RIFF files are put together from chunk(), fmtBody() and
 * riff(), so a test can cut, pad, reorder or mislabel single chunks. Payloads often come from
 * ramp(), whose neighbouring bytes differ, so a read that begins one byte off fails the
 * comparison. Clips are read through a cursor owned by the caller, which carries the position from
 * one call to the next.
 */
#include "AudioTestData.h"
#include "kestra/io/TempRoots.h"

#include "OggDecoder.h"
#include "audio/AudioClip.h"
#include "audio/AudioReader.h"
#include "audio/CompositeAudioClip.h"
#include "io/ByteArrayInputStream.h"
#include "io/MemoryAliasInputStream.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace audiotest;

namespace {

// A stream with a name, as a file has.
lang::Ptr<io::InputStream> named(const Bytes& bytes, const std::string& name) {
    // The alias is destroyed when this function returns, so the stream made from it has to take
    // over the bytes and the name in its constructor.
    io::MemoryAliasInputStream alias(bytes.data(), bytes.size(), name);
    return new io::ByteArrayInputStream(&alias);
}

Bytes ramp(size_t n) {
    Bytes b(n);
    // The values wrap after 255, so byte 256 is 0 again. Payloads longer than that repeat with a
    // period of 256.
    std::iota(b.begin(), b.end(), uint8_t(0));
    return b;
}

} // namespace

TEST(WavReader, SkipsChunksBetweenFmtAndDataWithTheirPadByte) {
    const Bytes data = ramp(64);
    // An odd-sized chunk is followed by a pad byte that is not part of the next chunk's header.
    Bytes list = chunk("LIST", Bytes(7, 'x'));
    // Header and body make 8 + 7 = 15 bytes, so with the pad the data chunk begins 16 bytes after
    // the start of LIST. A reader that ignored the pad would take the zero as the first letter of
    // the next chunk's name.
    list.push_back(0);
    const Bytes file = riff({chunk("fmt ", fmtBody(1, 22050, 8)), list, chunk("data", data)});
    audio::AudioReader reader(memory(file), io::FILEFORMAT_WAV);
    EXPECT_EQ(reader.getKind(), io::FILEFORMAT_WAV);
    // 1 is the RIFF format tag for PCM, the encoding the reader accepts.
    EXPECT_EQ(reader.getAudioEncoding(), 1);
    EXPECT_EQ(reader.getChannels(), 1);
    EXPECT_EQ(reader.getSampleRate(), 22050);
    EXPECT_EQ(reader.getByteRate(), 22050);
    EXPECT_EQ(reader.getBlockAlign(), 1);
    EXPECT_EQ(reader.getBitsPerSample(), 8);
    EXPECT_EQ(reader.getDataSize(), 64);
    EXPECT_EQ(readAll(reader, 10), data);
}

TEST(WavReader, LongFmtChunkIsReadSafely) {
    Bytes fmt = fmtBody(2, 48000, 16);
    // The fields sit in the first 16 bytes and the rest is filler that the reader must step over
    // without storing it as format data. 201 is odd, so a pad byte has to follow as well.
    fmt.resize(201, 0xEE);
    Bytes padded = chunk("fmt ", fmt);
    padded.push_back(0);
    const Bytes file = riff({padded, chunk("data", ramp(40))});
    audio::AudioReader reader(memory(file), io::FILEFORMAT_WAV);
    EXPECT_EQ(reader.getChannels(), 2);
    EXPECT_EQ(reader.getSampleRate(), 48000);
    EXPECT_EQ(reader.getDataSize(), 40);
    EXPECT_EQ(readAll(reader, 7), ramp(40));
}

TEST(WavReader, ReadsAtTheEndOfTheData) {
    const Bytes data = ramp(200);
    audio::AudioClip clip(memory(wav(data)), io::FILEFORMAT_WAV);
    audio::AudioClipCursor cursor;
    // Positions count from the start of the sample data, not of the file. With 200 bytes of data,
    // 190 leaves 10: the read of 100 delivers those 10, and the next one returns 0 without moving
    // the cursor.
    cursor.position = 190;
    Bytes buffer(100);
    EXPECT_EQ(clip.read(buffer.data(), 100, cursor), 10);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Bytes(data.end() - 10, data.end()));
    EXPECT_EQ(cursor.position, 200);
    EXPECT_EQ(clip.read(buffer.data(), 100, cursor), 0);
    EXPECT_EQ(cursor.position, 200);
}

TEST(WavReader, DataChunkLongerThanTheFilePlaysWhatIsThere) {
    // The header claims 0xFFFFFFF0 bytes but only 100 follow. The size is cut to what the stream
    // holds; read as a signed 32-bit number it would be -16.
    const Bytes file = riff({chunk("fmt ", fmtBody(2, 44100, 16)), chunk("data", ramp(100), 0xFFFFFFF0u)});
    audio::AudioReader reader(memory(file), io::FILEFORMAT_WAV);
    EXPECT_EQ(reader.getDataSize(), 100);
    EXPECT_EQ(readAll(reader, 64), ramp(100));
}

TEST(WavReader, BadFilesAreRefused) {
    const Bytes fmt = chunk("fmt ", fmtBody(2, 44100, 16));
    const Bytes data = chunk("data", ramp(16));
    Bytes cutFmt = riff({chunk("fmt ", fmtBody(2, 44100, 16))});
    // Removes 6 of the 16 bytes of the fmt body, so the read of 16 bytes finds only 10.
    cutFmt.erase(cutFmt.end() - 6, cutFmt.end());
    Bytes cutHeader = riff({fmt});
    // Three bytes are too few for the 8-byte chunk header, which counts as a failed read. A file
    // that ends exactly between two chunks reports the missing data chunk instead.
    cutHeader.insert(cutHeader.end(), {'d', 'a', 't'});
    const Bytes ogg = vorbisFile(sine(1, 8000, 800), 1, 8000);
    // A stated kind is taken at its word: Ogg bytes labelled WAV are refused, not detected. Only
    // FILEFORMAT_UNKNOWN makes the reader look for itself.
    const struct {
        const char* what;
        Bytes bytes;
        io::FileFormat kind;
        const char* message;
    } cases[] = {
        {"cut RIFF header", Bytes{'R', 'I', 'F', 'F', 0}, io::FILEFORMAT_WAV,
         "Failed to read 12 bytes from ByteArrayInputStream"},
        {"empty", Bytes{}, io::FILEFORMAT_WAV, "Failed to read 12 bytes"},
        {"not RIFF", riff({fmt, data}, "WAVX"), io::FILEFORMAT_WAV,
         "Only RIFF/WAVE sounds are currently supported"},
        {"data before fmt", riff({data, fmt}), io::FILEFORMAT_WAV,
         "Missing fmt chunk before data chunk in wav file"},
        {"float samples", riff({chunk("fmt ", fmtBody(2, 44100, 32, 3)), data}), io::FILEFORMAT_WAV,
         "WAV was not PCM! RIFF AudioEncoding TwoCC value: 0x3"},
        {"extensible", riff({chunk("fmt ", fmtBody(2, 44100, 16, 0xFFFE)), data}), io::FILEFORMAT_WAV,
         "0xfffe"},
        {"short fmt", riff({chunk("fmt ", Bytes(8, 1)), data}), io::FILEFORMAT_WAV,
         "Invalid fmt chunk size 8 in wav file"},
        {"cut fmt", cutFmt, io::FILEFORMAT_WAV, "Failed to read 16 bytes"},
        {"no data chunk", riff({fmt, chunk("LIST", Bytes(4))}), io::FILEFORMAT_WAV,
         "Missing data chunk in wav file"},
        {"cut chunk header", cutHeader, io::FILEFORMAT_WAV, "Failed to read 8 bytes"},
        {"chunk larger than the file", riff({fmt, chunk("junk", Bytes(4), 0xFFFFFFFEu), data}),
         io::FILEFORMAT_WAV, "Missing data chunk in wav file"},
        {"Ogg labelled WAV", ogg, io::FILEFORMAT_WAV, "Only RIFF/WAVE sounds are currently supported"},
        {"WAV labelled Ogg", wav(ramp(64)), io::FILEFORMAT_OGG,
         "OggDecoder::decodeHeader() active vorbis stream not set"},
        {"WAV labelled MP3", wav(ramp(64)), io::FILEFORMAT_MP3,
         "No MPEG audio frame while reading MP3 ByteArrayInputStream"},
        {"RAW", wav(ramp(64)), io::FILEFORMAT_RAW, "Unsupported audio file format"},
        {"unrecognised", ramp(300), io::FILEFORMAT_UNKNOWN, "Unsupported audio file format while reading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = thrownText([&] { audio::AudioReader(memory(c.bytes), c.kind); });
        // The message is looked for inside the text, so a row may give just the part that matters,
        // such as "0xfffe".
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

TEST(AudioReader, UnknownKindIsDetectedFromTheContentOrTheName) {
    const Bytes data = ramp(32);
    audio::AudioReader plain(memory(wav(data)), io::FILEFORMAT_UNKNOWN);
    EXPECT_EQ(plain.getKind(), io::FILEFORMAT_WAV);
    EXPECT_EQ(readAll(plain, 32), data);

    audio::AudioReader ogg(memory(vorbisFile(sine(1, 8000, 800), 1, 8000)), io::FILEFORMAT_UNKNOWN);
    EXPECT_EQ(ogg.getKind(), io::FILEFORMAT_OGG);

    // The signature wants "fmt " first; otherwise only the name tells.
    const Bytes listFirst =
        riff({chunk("LIST", Bytes(4)), chunk("fmt ", fmtBody(1, 8000, 8)), chunk("data", data)});
    // The same bytes are accepted as click.wav and refused as click.bin, so here the extension
    // alone decides.
    audio::AudioReader byName(named(listFirst, "sounds/click.wav"), io::FILEFORMAT_UNKNOWN);
    EXPECT_EQ(readAll(byName, 32), data);
    EXPECT_NE(thrownText([&] {
                  audio::AudioReader(named(listFirst, "sounds/click.bin"), io::FILEFORMAT_UNKNOWN);
              }).find("Unsupported audio file format while reading sounds/click.bin"),
              std::string::npos);
}

TEST(AudioReader, RawFormatArithmetic) {
    // Block align is channels * bits / 8 and byte rate is block align * sample rate. For {2, 8,
    // 11025} that gives 2 and 2 * 11025 = 22050.
    const struct {
        audio::AudioFormat format;
        int32_t blockAlign, byteRate;
    } cases[] = {
        {{2, 16, 44100}, 4, 4 * 44100},
        {{1, 8, 22050}, 1, 22050},
        {{1, 16, 8000}, 2, 16000},
        {{2, 8, 11025}, 2, 22050},
    };
    for (const auto& c : cases) {
        audio::AudioClip clip(ramp(100).data(), 100, c.format);
        EXPECT_EQ(clip.getAudioEncoding(), 1);
        EXPECT_EQ(clip.getChannels(), c.format.channels);
        EXPECT_EQ(clip.getBitsPerSample(), c.format.bitsPerSample);
        EXPECT_EQ(clip.getSampleRate(), c.format.samplesPerSecond);
        EXPECT_EQ(clip.getBlockAlign(), c.blockAlign);
        EXPECT_EQ(clip.getByteRate(), c.byteRate);
        EXPECT_EQ(clip.getDataSize(), 100);
        EXPECT_FALSE(clip.isEmpty());
    }
    // A raw clip reads like a WAV whose data starts at the first byte.
    audio::AudioReader reader(memory(ramp(50)), audio::AudioFormat{});
    EXPECT_EQ(reader.getKind(), io::FILEFORMAT_WAV);
    EXPECT_EQ(readAll(reader, 8), ramp(50));
}

TEST(CompositeAudioClip, ReadsItsClipsOneAfterAnother) {
    const Bytes a = ramp(1000), b(500, 7);
    std::vector<lang::Ptr<audio::AudioClip>> clips{new audio::AudioClip(a.data(), 1000, {}),
                                                   new audio::AudioClip(b.data(), 500, {})};
    audio::CompositeAudioClip composite(clips);
    EXPECT_EQ(composite.getDataSize(), 1500);
    EXPECT_EQ(composite.getChannels(), 2);
    EXPECT_FALSE(composite.isEmpty());

    audio::AudioClipCursor cursor;
    Bytes buffer(600);
    EXPECT_EQ(composite.read(buffer.data(), 600, cursor), 600);
    // A read stops at the end of a clip instead of filling up from the next. After 600 of 1000
    // bytes this one returns 400, and the cursor already stands at the start of clip 1. A short
    // read is therefore not the end; only 0 is.
    EXPECT_EQ(composite.read(buffer.data(), 600, cursor), 400);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 400), Bytes(a.begin() + 600, a.end()));
    EXPECT_EQ(cursor.clipIndex, 1);
    EXPECT_EQ(cursor.position, 0);
    EXPECT_EQ(composite.read(buffer.data(), 600, cursor), 500);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 500), b);
    EXPECT_EQ(composite.read(buffer.data(), 600, cursor), 0);
    // Reading again at the end keeps returning 0.
    EXPECT_EQ(composite.read(buffer.data(), 600, cursor), 0);

    const Bytes ogg = vorbisFile(sine(2, 44100, 1000), 2, 44100);
    clips.emplace_back(new audio::AudioClip(memory(ogg), io::FILEFORMAT_OGG));
    // One clip of unknown length, here the Ogg one, makes the whole length unknown: -1 and not the
    // 1500 bytes of the other two.
    EXPECT_EQ(audio::CompositeAudioClip(clips).getDataSize(), -1);

    audio::CompositeAudioClip none({});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.getDataSize(), 0);
    // The cursor is left over from the other composite, so a list without clips must return 0
    // whatever the cursor says.
    EXPECT_EQ(none.read(buffer.data(), 600, cursor), 0);
}

TEST(OggReader, SampleConversionRoundsAndClamps) {
    // The rows fit floor(x * 32767 + 0.5), limited to the int16_t range. 0.5 gives 16383.5 and
    // rounds up to 16384, while -0.5 gives -16383.5 and rounds up to -16383. -1.0 stays at -32767,
    // so -32768 is reached only by clamping. Values like 1e30 must be clamped before the
    // conversion, which would otherwise overflow, and NaN becomes 0.
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767},  {-1.5f, -32768},  {0.0f, 0},
                 {0.5f, 16384}, {-0.5f, -16383}, {1e30f, 32767}, {-1e30f, -32768}, {NAN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(audio::OggDecoder::toSample(c.in), c.out) << c.in;
}
