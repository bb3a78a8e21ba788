#pragma once

// MP3 files encoded by the tests themselves through libmp3lame, and how well decoded PCM matches a
// signal.

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace audiotest {

// A constant-bitrate MP3 of 16-bit samples (interleaved when stereo), without a VBR tag frame.
inline std::vector<uint8_t> mp3File(const std::vector<int16_t>& samples, int channels, int rate,
                                    int kbps = 64) {
    lame_global_flags* lame = lame_init();
    if (!lame) throw std::runtime_error("lame_init failed");
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, kbps);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw std::runtime_error("lame_init_params failed");
    }
    const int frames = int(samples.size()) / channels;
    std::vector<uint8_t> out(size_t(frames) * 5 / 4 + 7200 + 16384);
    int bytes = channels == 1 ? lame_encode_buffer(lame, samples.data(), samples.data(), frames, out.data(),
                                                   int(out.size()))
                              : lame_encode_buffer_interleaved(lame, const_cast<short*>(samples.data()),
                                                               frames, out.data(), int(out.size()));
    if (bytes >= 0) {
        const int flushed = lame_encode_flush(lame, out.data() + bytes, int(out.size()) - bytes);
        bytes = flushed < 0 ? flushed : bytes + flushed;
    }
    lame_close(lame);
    if (bytes < 0) throw std::runtime_error("lame encoding failed");
    out.resize(size_t(bytes));
    return out;
}

// A mono sine of 16-bit samples.
inline std::vector<int16_t> sine16(double frequency, int rate, int frames, double amplitude = 0.5) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] =
            int16_t(std::lround(amplitude * 32767 * std::sin(2.0 * M_PI * frequency * i / rate)));
    return out;
}

// The best normalised correlation of decoded against original over lags 0 .. maxLag (the decoder's
// delay), taken over window samples from the middle of the signal.
inline double bestCorrelation(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
                              int maxLag, int window) {
    const int start = int(original.size()) / 4;
    double best = -1;
    for (int lag = 0; lag <= maxLag; ++lag) {
        if (size_t(start + lag + window) > decoded.size() || size_t(start + window) > original.size()) break;
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < window; ++i) {
            const double x = original[size_t(start + i)], y = decoded[size_t(start + lag + i)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

} // namespace audiotest
