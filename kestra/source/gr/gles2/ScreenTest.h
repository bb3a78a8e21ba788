#pragma once

#include <algorithm>

namespace gr::gles2 {

// Whether the bounding box of count corners (x, y, z each, normalised device coordinates) overlaps
// the screen; 2D shapes that fail are dropped before they reach the batcher.
inline bool isOnScreen(const float* corners, int count) {
    float minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int i = 1; i < count; ++i) {
        minX = std::min(minX, corners[i * 3]);
        maxX = std::max(maxX, corners[i * 3]);
        minY = std::min(minY, corners[i * 3 + 1]);
        maxY = std::max(maxY, corners[i * 3 + 1]);
    }
    return maxX >= -1 && maxY >= -1 && minX < 1 && minY < 1;
}

} // namespace gr::gles2
