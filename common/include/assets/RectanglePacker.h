#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// One rectangle to place, a placed one or a free area of a bin.
struct PackRect {
    // The caller's index; free rectangles carry 0.
    int32_t id = 0;
    int32_t w = 0, h = 0;
    int32_t x = 0, y = 0;
    // Bit 0: placed turned by 90 degrees. The other bytes travel along unread.
    uint8_t turned = 0;
    uint8_t reserved[3] = {0, 0, 0};
    // A placed position satisfies x mod alignX == offsetX mod alignX, and so for y.
    int32_t alignX = 1, alignY = 1;
    int32_t offsetX = 0, offsetY = 0;

    bool operator<(const PackRect& other) const;
};

struct PackBin {
    std::vector<PackRect> rects;
    int32_t width = 0, height = 0;
    // Equal free rectangles collapse into one.
    std::set<PackRect> freeRects;
};

struct PackSettings {
    int32_t maxSize = 1024;
    bool allowRotation = false;
};

// A maximal-rectangles packer with best-short-side fit that takes the rectangles strictly in input
// order and shrinks every new bin to the smallest size that still holds what it took.
class RectanglePacker {
public:
    // Throws std::logic_error when a rectangle fits no fresh bin, std::invalid_argument for a
    // rectangle without area or an alignment below 1.
    static std::vector<PackBin> pack(const std::vector<PackRect>& rects, const PackSettings& settings);

    // Places rects[next], rects[next + 1], ... until one does not fit; advances next and returns the
    // number placed. With mustPlace, a bin still empty afterwards throws std::logic_error.
    static int32_t insert(PackBin& bin, const std::vector<PackRect>& rects, size_t& next,
                          const PackSettings& settings, bool mustPlace);
};
