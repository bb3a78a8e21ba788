#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pf::test {

// The eight bars, left to right, in RGB.
inline const std::array<std::array<int, 3>, 8>& barColours() {
    static const std::array<std::array<int, 3>, 8> bars{{{255, 255, 255},
                                                         {255, 255, 0},
                                                         {0, 255, 255},
                                                         {0, 255, 0},
                                                         {255, 0, 255},
                                                         {255, 0, 0},
                                                         {0, 0, 255},
                                                         {0, 0, 0}}};
    return bars;
}

// RGBA of a colour-bar picture of width x height.
std::vector<uint8_t> colourBars(int width, int height);

// Encodes colour bars of width x height for seconds at fps with libavcodec's MPEG-4 encoder into an
// MP4 file at path (an MPEG transport stream for a path ending in ".ts", Matroska for ".mkv"), with a
// sine tone in AAC when withSound is set. With indexFirst the sample index
// comes before the data, as in files made for streaming, so a cut file still opens. Throws on failure.
void writeColourBarClip(const std::string& path, int width, int height, double seconds, int fps = 25,
                        bool withSound = true, bool indexFirst = false);

} // namespace pf::test
