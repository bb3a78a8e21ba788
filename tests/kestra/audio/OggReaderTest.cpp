/*
 * Decodes Vorbis files made in memory and holds the result against libvorbisfile's, sample by
 * sample. Beyond plain reading, the tests read again after the end, jump to an offset, and work on
 * single Ogg pages: vorbisPages() gives a stream's pages under a chosen serial number, and join()
 * puts pages back together, so streams can be interleaved, chained, cut or mixed with a foreign
 * page. Errors are checked by where they appear, on opening or on reading, as well as by their
 * text.
 */
#include "AudioTestData.h"
#include "kestra/io/TempRoots.h"

#include "audio/AudioClip.h"
#include "audio/AudioReader.h"
#include "io/ByteArrayInputStream.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {

// Every sample of ours within one step of libvorbisfile's (which scales by 32768, not 32767).
void expectWithinOneStep(const Bytes& ours, const Bytes& theirs) {
    // The loop indexes both by the first one's length, so a difference in size has to end the
    // helper here. ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(ours.size(), theirs.size());
    const auto a = samples16(ours), b = samples16(theirs);
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 1);
}

} // namespace

TEST(OggReader, DecodesWithinOneStepOfVorbisFile) {
    const struct {
        int channels, rate, frames;
    } cases[] = {{2, 44100, 66150}, {1, 22050, 30000}, {1, 8000, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels * 100000 + c.rate);
        const Bytes file = vorbisFile(sine(c.channels, c.rate, c.frames), c.channels, c.rate);
        audio::AudioReader reader(memory(file), io::FILEFORMAT_OGG);
        EXPECT_EQ(reader.getKind(), io::FILEFORMAT_OGG);
        EXPECT_EQ(reader.getDataSize(), -1);
        EXPECT_EQ(reader.getBitsPerSample(), 16);
        EXPECT_EQ(reader.getChannels(), c.channels);
        EXPECT_EQ(reader.getSampleRate(), c.rate);
        EXPECT_EQ(reader.getBlockAlign(), 2 * c.channels);
        EXPECT_EQ(reader.getByteRate(), 2 * c.channels * c.rate);
        const Bytes ours = readAll(reader, 4096);
        // Exact to the frame: 66150 stereo frames give 264600 bytes, so the padding that the last
        // Vorbis block decodes to must be trimmed.
        EXPECT_EQ(ours.size(), size_t(c.frames) * 2 * c.channels);
        expectWithinOneStep(ours, VorbisFileReader::decode(file));
    }
}

TEST(OggReader, ReadsAgainFromTheStartAfterTheEnd) {
    // Small enough to stay in the cache, and long enough to be decoded afresh.
    for (int frames : {1500, 50000}) {
        SCOPED_TRACE(frames);
        const Bytes file = vorbisFile(sine(2, 44100, frames), 2, 44100);
        audio::AudioReader reader(memory(file), io::FILEFORMAT_OGG);
        const Bytes first = readAll(reader, 4096);
        Bytes buffer(16);
        EXPECT_EQ(reader.readData(buffer.data(), static_cast<int32_t>(first.size()), 16), 0);
        EXPECT_EQ(readAll(reader, 1000), first);
        // A jump forward lands on the same bytes as reading through.
        const auto middle = static_cast<int32_t>(first.size() / 2 & ~3u);
        // middle is rounded down to a multiple of 4, the bytes of one 16-bit stereo frame, so the
        // read starts on a left sample. The reader stands at the end here, so it has to go back
        // before it can skip forward.
        EXPECT_EQ(readAll(reader, 4096, middle), Bytes(first.begin() + middle, first.end()));
    }
}

TEST(OggReader, TwoLogicalBitstreamsDecodeTheFirst) {
    const auto a = vorbisPages(noisySine(2, 44100, 20000), 2, 44100, 3);
    const auto b = vorbisPages(sine(1, 22050, 9000, 0.3f), 1, 22050, 9);
    const Bytes expected = VorbisFileReader::decode(join(a));

    // Grouped: both first pages, then the other headers, then the data pages in turn.
    Bytes grouped = join({a[0], b[0]});
    std::vector<OggPage> aData, bData;
    // First pages are already in place, so i starts at 1. The void() gives both arms of the
    // conditional the type void: insert() returns an iterator, push_back() nothing.
    for (size_t i = 1; i < a.size(); ++i)
        (a[i].header ? grouped.insert(grouped.end(), a[i].bytes.begin(), a[i].bytes.end()),
         void()      : aData.push_back(a[i]));
    for (size_t i = 1; i < b.size(); ++i)
        (b[i].header ? grouped.insert(grouped.end(), b[i].bytes.begin(), b[i].bytes.end()),
         void()      : bData.push_back(b[i]));
    // The second stream's page goes first in each turn, so the reader meets foreign data before
    // its own.
    for (size_t i = 0; i < std::max(aData.size(), bData.size()); ++i) {
        if (i < bData.size()) grouped.insert(grouped.end(), bData[i].bytes.begin(), bData[i].bytes.end());
        if (i < aData.size()) grouped.insert(grouped.end(), aData[i].bytes.begin(), aData[i].bytes.end());
    }
    // Chained: the second stream begins after the first has ended.
    Bytes chained = join(a);
    const Bytes second = join(b);
    chained.insert(chained.end(), second.begin(), second.end());

    for (const Bytes* file : {&grouped, &chained}) {
        audio::AudioReader reader(memory(*file), io::FILEFORMAT_OGG);
        EXPECT_EQ(reader.getChannels(), 2);
        EXPECT_EQ(reader.getSampleRate(), 44100);
        // The size check inside also shows that none of the second stream's sound was added.
        expectWithinOneStep(readAll(reader, 4096), expected);
    }
}

TEST(OggReader, CutAndCorruptedFiles) {
    const auto pages = vorbisPages(noisySine(2, 44100, 30000), 2, 44100, 1);
    const Bytes file = join(pages);
    const Bytes full = VorbisFileReader::decode(file);
    const auto stranger = vorbisPages(sine(1, 8000, 4000), 1, 8000, 77);
    size_t headerBytes = 0;
    for (const OggPage& p : pages)
        headerBytes += p.header ? p.bytes.size() : 0;
    // After the first audio page: by then the headers are read and decoding has begun.
    size_t firstDataPage = 0;
    while (pages[firstDataPage].header)
        ++firstDataPage;
    // Byte offset just behind the first data page; the header pages all come before it.
    const size_t firstData = headerBytes + pages[firstDataPage].bytes.size();

    Bytes corruptSetup = file;
    // Lands 200 bytes into the second page. The page's checksum no longer matches, so the page is
    // dropped and the headers stay incomplete.
    corruptSetup[pages[0].bytes.size() + 200] ^= 0x5A;
    // The last page of a stream does not carry the beginning-of-stream mark, so nothing has
    // introduced serial number 77 when the page arrives.
    Bytes strangerFirst = join({stranger.back()});
    strangerFirst.insert(strangerFirst.end(), file.begin(), file.end());
    Bytes strangerInData(file.begin(), file.begin() + static_cast<long>(firstData));
    const Bytes intruder = join({stranger.back()});
    strangerInData.insert(strangerInData.end(), intruder.begin(), intruder.end());
    strangerInData.insert(strangerInData.end(), file.begin() + static_cast<long>(firstData), file.end());

    // In each case one of atOpen and atRead is set: the text expected from the constructor, or
    // from reading after a successful opening.
    const struct {
        const char* what;
        Bytes bytes;
        const char* atOpen;
        const char* atRead;
    } cases[] = {
        {"empty", Bytes{}, "OggDecoder::decodeHeader() active vorbis stream not set", nullptr},
        {"cut in the first page", Bytes(file.begin(), file.begin() + 40), "active vorbis stream not set",
         nullptr},
        {"first page only", pages[0].bytes, "active vorbis stream not set", nullptr},
        {"setup header corrupted", corruptSetup, "active vorbis stream not set", nullptr},
        {"not Ogg at all", Bytes(5000, 0x4F), "active vorbis stream not set", nullptr},
        {"page of an unknown stream first", strangerFirst, "OggDecoder::read_headers() stream not found 77",
         nullptr},
        {"page of an unknown stream in the data", strangerInData, nullptr,
         "OggDecoder::read_packet() ogg_page_serialno() stream not found 77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.atOpen) {
            const std::string text =
                thrownText([&] { audio::AudioReader(memory(c.bytes), io::FILEFORMAT_OGG); });
            EXPECT_NE(text.find(c.atOpen), std::string::npos) << text;
            continue;
        }
        audio::AudioReader reader(memory(c.bytes), io::FILEFORMAT_OGG);
        const std::string text = thrownText([&] { readAll(reader, 4096); });
        EXPECT_NE(text.find(c.atRead), std::string::npos) << text;
    }

    // Cut inside the data: what was there decodes as it would have, then the data ends.
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
    audio::AudioReader reader(memory(cut), io::FILEFORMAT_OGG);
    const Bytes part = readAll(reader, 4096);
    ASSERT_GT(part.size(), full.size() / 4);
    ASSERT_LT(part.size(), full.size());
    // Only as much of the full decoding as the cut file yielded is compared; the cut must shorten
    // the sound and not alter it.
    expectWithinOneStep(part, Bytes(full.begin(), full.begin() + static_cast<long>(part.size())));
}
