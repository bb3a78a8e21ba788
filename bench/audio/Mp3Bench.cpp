// A 30 s MP3 decoded through the audio clip (the reader's window over libmpg123, as a streamed sound is
// read) against a plain mpg123_read loop over the same bytes.

#include "audio/AudioClip.h"
#include "io/ByteArrayInputStream.h"
#include "kestra/audio/Mp3TestData.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int PIECE = 4096;

// Encoded once, at the first call, and shared by both benchmarks. The right channel is the left at
// half level, so the two differ: 1000 is paired with 500.
const std::vector<uint8_t>& file() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<int16_t> stereo;
        for (int16_t s : audiotest::sine16(440, RATE, RATE * 30)) {
            stereo.push_back(s);
            stereo.push_back(int16_t(s / 2));
        }
        return audiotest::mp3File(stereo, 2, RATE, 128);
    }();
    return bytes;
}

void BM_AudioClip(benchmark::State& state) {
    std::vector<uint8_t> buffer(PIECE);
    for (auto _ : state) {
        // A new clip and cursor each pass start decoding from the beginning; a read of 0 ends it.
        audio::AudioClip clip(new io::ByteArrayInputStream(file()), io::FILEFORMAT_UNKNOWN);
        audio::AudioClipCursor cursor;
        int64_t total = 0;
        while (const int32_t n = clip.read(buffer.data(), PIECE, cursor))
            total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file().size()));
}
BENCHMARK(BM_AudioClip)->Unit(benchmark::kMillisecond);

void BM_Mpg123Read(benchmark::State& state) {
    mpg123_init();
    std::vector<uint8_t> buffer(PIECE);
    for (auto _ : state) {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(handle);
        // The whole file is fed at once, so a request for more data later can only mean the end.
        mpg123_feed(handle, file().data(), file().size());
        int64_t total = 0;
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
            // Counted before the result is checked, since the call that ends the loop may still
            // deliver bytes. MPG123_NEW_FORMAT only announces the output format, as at the start
            // of the stream, and must not end it.
            total += int64_t(done);
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        }
        mpg123_delete(handle);
        benchmark::DoNotOptimize(total);
    }
    // Encoded bytes, as in BM_AudioClip, not the decoded total.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file().size()));
}
BENCHMARK(BM_Mpg123Read)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
