#include "FuzzSupport.h"
#include "audio/AudioClip.h"
#include "audio/AudioMixer.h"
#include "io/ByteArrayInputStream.h"
#include "kestra/audio/AudioTestData.h"
#include "kestra/audio/Mp3TestData.h"
#include "lang/Exception.h"

#include <vector>

// Built once per reader kind: FUZZ_FORMAT is its io::FileFormat (UNKNOWN detects the kind).
namespace {

// Enough for every path of the readers, little enough that each input decodes quickly.
constexpr int32_t kMaxBytes = 1 << 20;

// Reads the clip through in pieces, starts again at 0, then mixes it as a voice would play it.
void playThrough(const lang::Ptr<audio::AudioClip>& clip, uint8_t choice) {
    std::vector<uint8_t> buffer(4096);
    const int32_t piece = 1 + (choice & 0x0F) * 255;
    audio::AudioClipCursor cursor;
    for (int32_t total = 0; total < kMaxBytes;) {
        const int32_t n = clip->read(buffer.data(), piece, cursor);
        fuzz::check(n >= 0 && n <= piece, "a read delivers at most what was asked");
        if (n == 0) break;
        total += n;
    }
    cursor.position = 0;
    clip->read(buffer.data(), piece, cursor);

    audio::AudioMixer mixer;
    mixer.setEnabled(true);
    const float speeds[] = {1.0f, 0.5f, 2.0f, 1.3f};
    mixer.play(clip, (choice & 0x10) != 0, 0, choice >> 6, 1.0f, speeds[(choice >> 4) & 3], 0, 0.01f, 0.01f);
    const audio::AudioFormat output{(choice & 0x20) ? 1 : 2, (choice & 0x40) ? 8 : 16, 44100};
    for (int pass = 0; pass < 8; ++pass)
        mixer.mix(output, buffer.data(), 4096);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    lang::Ptr<io::InputStream> stream(new io::ByteArrayInputStream(data + 1, size - 1));
    try {
        playThrough(new audio::AudioClip(stream, io::FUZZ_FORMAT), data[0]);
    } catch (const lang::Exception&) {
    }
    return 0;
}

// Each seed starts with the byte that chooses the piece size and how the mixer plays it.
void fuzz::writeSeeds(Seeds& seeds) {
    using namespace audiotest;
    Bytes list = chunk("LIST", Bytes(7, 'x'));
    list.push_back(0);
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"wav16", wav(pcm16({0, 1000, -1000, 32767, -32768, 5, 6, 7}))},
        {"wav8", wav(Bytes{0, 128, 255, 7}, 1, 8000, 8)},
        {"wavlist", riff({chunk("fmt ", fmtBody(1, 22050, 16)), list, chunk("data", pcm16({1, 2, 3}))})},
        {"ogg", vorbisFile(noisySine(2, 44100, 3000), 2, 44100)},
        {"oggmono", vorbisFile(sine(1, 8000, 1000), 1, 8000)},
        {"mp3mono", mp3File(sine16(440, 16000, 4000), 1, 16000, 32)},
        {"mp3stereo", mp3File(std::vector<int16_t>(8820, 1000), 2, 44100, 128)},
    };
    for (const auto& [name, bytes] : files)
        for (uint8_t choice : {0x00, 0x13, 0x7F}) {
            Bytes input{choice};
            input.insert(input.end(), bytes.begin(), bytes.end());
            seeds.add(name + "-" + std::to_string(choice), input);
        }
    for (const char* word :
         {"RIFF", "WAVE", "fmt ", "data", "LIST", "OggS", "\x01vorbis", "\x03vorbis", "\x05vorbis", "ID3",
          "\xFF\xFB", "\xFF\xF3", "Xing", "Info"})
        seeds.word(word);
}
