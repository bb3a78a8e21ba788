/*
 * Times two audio paths against the library that does the same job: mixing up to 32 voices against
 * OpenAL Soft, and decoding Ogg Vorbis against libvorbisfile. Both sides of a pair work on the
 * same static sample data, generated once at first use, before the timed loop. Mixing rates count
 * stereo frames, whatever the number of voices, and decoding rates count decoded bytes.
 */
#include "kestra/audio/AudioTestData.h"

#include "audio/AudioClip.h"
#include "audio/AudioMixer.h"
#include "audio/AudioReader.h"
#include "io/ByteArrayInputStream.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace audiotest;

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 2048;

// One second of noisy stereo sine, the clip every voice plays.
const std::vector<int16_t>& clipSamples() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> out;
        // Scales -1 to 1 to the 16-bit range, dropping the fraction: 0.5 becomes 16383.
        for (float v : noisySine(2, kRate, kRate))
            out.push_back(static_cast<int16_t>(v * 32767));
        return out;
    }();
    return samples;
}

// Ten seconds of stereo Ogg Vorbis.
const Bytes& oggFile() {
    static const Bytes file = vorbisFile(noisySine(2, kRate, 10 * kRate), 2, kRate);
    return file;
}

// One pass of 2048 stereo frames of N voices through our mixer.
void BM_MixPass(benchmark::State& state) {
    const Bytes pcm = pcm16(clipSamples());
    const lang::Ptr<audio::AudioClip> clip(
        new audio::AudioClip(pcm.data(), static_cast<int32_t>(pcm.size()), {2, 16, kRate}));
    audio::AudioMixer mixer;
    mixer.setEnabled(true);
    // The third argument cycles through 0 to 7, so 32 voices put four on each number; 0.1f matches
    // the AL_GAIN of the OpenAL version.
    for (int64_t i = 0; i < state.range(0); ++i)
        mixer.play(clip, true, static_cast<int32_t>(i % 8), 0, 0.1f, 1, 0, 0, 0);
    // Two channels of two bytes: 8192 bytes a pass.
    Bytes out(kFrames * 4);
    for (auto _ : state) {
        mixer.mix({2, 16, kRate}, out.data(), static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The same voices as OpenAL Soft sources, rendered through its loopback device.
void BM_MixPassOpenALLoopback(benchmark::State& state) {
    // A loopback device plays nothing and renders only when alcRenderSamplesSOFT asks, so its
    // speed is not bound to a sound card.
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) throw std::runtime_error("no loopback device");
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 kRate,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    const auto& samples = clipSamples();
    alBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), kRate);
    std::vector<ALuint> sources(static_cast<size_t>(state.range(0)));
    alGenSources(static_cast<ALsizei>(sources.size()), sources.data());
    for (ALuint source : sources) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        // Sources rest at the default position, on the listener, and the zero rolloff rules out
        // distance attenuation, which leaves the gain to set the level.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0);
        alSourcef(source, AL_GAIN, 0.1f);
        alSourcePlay(source);
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        // The count is in frames, so out holds twice as many samples.
        alcRenderSamplesSOFT(device, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Sources go before the buffer, as a buffer still attached to a source cannot be deleted; the
    // context is released before it is destroyed, and the device closes last.
    alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// The whole file decoded through our reader in 4096-byte pieces.
void BM_OggDecode(benchmark::State& state) {
    const Bytes& file = oggFile();
    Bytes buffer(4096);
    size_t total = 0;
    for (auto _ : state) {
        // Reading runs to the end of the stream, so each pass needs a new reader.
        audio::AudioReader reader(lang::Ptr<io::InputStream>(new io::ByteArrayInputStream(file)),
                                  io::FILEFORMAT_OGG);
        total = 0;
        // total doubles as the read position, while each piece overwrites the last in buffer; zero
        // or a negative result ends the loop.
        for (int32_t n; (n = reader.readData(buffer.data(), static_cast<int32_t>(total), 4096)) > 0;)
            total += n;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

// The same file through a plain libvorbisfile ov_read loop.
void BM_OggDecodeVorbisFile(benchmark::State& state) {
    const Bytes& file = oggFile();
    char buffer[4096];
    size_t total = 0;
    for (auto _ : state) {
        VorbisFileReader reader(file);
        total = reader.decodeAll(buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

} // namespace

BENCHMARK(BM_MixPass)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_MixPassOpenALLoopback)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggDecodeVorbisFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
