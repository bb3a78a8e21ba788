/*
 * Places rectangles into bins that start at the maximum size and then shrinks each new bin around
 * its contents. A bin describes its free space as a set of rectangles that may overlap; bestFit
 * chooses one, place puts the rectangle there and cuts the used area out of the set. Rectangles
 * are taken strictly in the order given, so the caller's order shapes the result. Shrinking packs
 * the bin's rectangles afresh at trial sizes, first as a square, then with less height, then with
 * less width, which may move or turn them again.
 */
#include "assets/RectanglePacker.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

// Position comes first, so free rectangles are ordered from left to right and then by y. Alignment
// and offset are not compared.
bool PackRect::operator<(const PackRect& other) const {
    return std::tie(x, y, w, h, turned, id) <
           std::tie(other.x, other.y, other.w, other.h, other.turned, other.id);
}

namespace {

PackBin freshBin(int32_t width, int32_t height) {
    PackBin bin;
    bin.width = width;
    bin.height = height;
    PackRect all;
    all.w = width;
    all.h = height;
    bin.freeRects.insert(all);
    return bin;
}

PackRect freeRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    PackRect rect;
    rect.x = x;
    rect.y = y;
    rect.w = w;
    rect.h = h;
    return rect;
}

// Distance from position to the next coordinate that leaves offset as remainder modulo align.
// Offset 2, align 8 and position 13 give (2 + 8 - 5) % 8 = 5, and 13 + 5 = 18 leaves 2. Needs
// align of at least 1.
int32_t gap(int32_t offset, int32_t align, int32_t position) {
    return (offset + align - position % align) % align;
}

struct Candidate {
    // Points into the bin's free set, so it is valid only until that element is erased.
    const PackRect* target = nullptr;
    int32_t score = INT32_MAX;
    bool turned = false;
};

// Best short side fit; w, h and the alignment are the rectangle's as it would be placed.
int32_t score(const PackRect& free, int32_t w, int32_t h, int32_t alignX, int32_t alignY, int32_t offsetX,
              int32_t offsetY) {
    // Computed in 64 bits so that large sizes cannot overflow. A 60 x 40 rectangle in a free 100 x
    // 50 at the origin, with alignment 1, leaves 40 and 10 and scores 10; turned it leaves 60 and
    // -10, and a negative score means it does not fit.
    const int64_t leftW = int64_t(free.w) - gap(offsetX, alignX, free.x) - w;
    const int64_t leftH = int64_t(free.h) - gap(offsetY, alignY, free.y) - h;
    return static_cast<int32_t>(std::max<int64_t>(std::min(leftW, leftH), INT32_MIN));
}

Candidate bestFit(const PackBin& bin, const PackRect& r, bool allowRotation) {
    Candidate best;
    for (const PackRect& free : bin.freeRects) {
        const int32_t s = score(free, r.w, r.h, r.alignX, r.alignY, r.offsetX, r.offsetY);
        // Strictly less, so a tie keeps the earlier free rectangle, and the unturned placement
        // before the turned one.
        if (s >= 0 && s < best.score) best = {&free, s, false};
        if (!allowRotation) continue;
        const int32_t t = score(free, r.h, r.w, r.alignY, r.alignX, r.offsetY, r.offsetX);
        if (t >= 0 && t < best.score) best = {&free, t, true};
    }
    return best;
}

bool overlaps(const PackRect& k, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Rectangles that merely share an edge do not overlap.
    return k.x < x1 && k.x + k.w > x0 && k.y < y1 && k.y + k.h > y0;
}

// Cuts the used area out of every free rectangle it overlaps; the parts are added to the list.
void splitFree(PackBin& bin, int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<PackRect>& added) {
    std::vector<PackRect> parts;
    for (auto it = bin.freeRects.begin(); it != bin.freeRects.end();) {
        // A copy, because the erase below destroys the element while its numbers are still needed.
        const PackRect k = *it;
        if (!overlaps(k, x0, y0, x1, y1)) {
            ++it;
            continue;
        }
        it = bin.freeRects.erase(it);
        // Up to four strips remain, each as long as the old rectangle allows, so they overlap at
        // the corners. Cutting x 20 to 60, y 0 to 30 out of 100 x 100 leaves nothing above, 100 x
        // 70 below, 20 x 100 on the left and 40 x 100 on the right.
        parts.push_back(freeRect(k.x, k.y, k.w, y0 - k.y));
        parts.push_back(freeRect(k.x, y1, k.w, k.y + k.h - y1));
        parts.push_back(freeRect(k.x, k.y, x0 - k.x, k.h));
        parts.push_back(freeRect(x1, k.y, k.x + k.w - x1, k.h));
    }
    for (const PackRect& part : parts)
        if (part.w > 0 && part.h > 0 && bin.freeRects.insert(part).second) added.push_back(part);
}

bool inside(const PackRect& a, const PackRect& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

// Drops empty free rectangles and those another one contains. The rectangles the last placement left
// alone contain none of each other, and none lies inside a new part (that part lies inside a free
// rectangle that contained none of them), so only the new parts need a look.
void prune(PackBin& bin, const std::vector<PackRect>& added) {
    for (const PackRect& part : added) {
        const auto found = bin.freeRects.find(part);
        if (found == bin.freeRects.end()) continue;
        bool drop = part.w < 1 || part.h < 1;
        // Two rectangles that contain each other would be equal, and the set holds no duplicates,
        // so no pair can remove each other.
        for (auto it = bin.freeRects.begin(); it != bin.freeRects.end() && !drop; ++it)
            if (it != found && it->w > 0 && it->h > 0 && inside(part, *it)) drop = true;
        if (drop) bin.freeRects.erase(found);
    }
}

void place(PackBin& bin, PackRect r, const Candidate& best) {
    // Copied because best.target points into the set, from which this rectangle is erased below.
    const PackRect f = *best.target;
    const int32_t gapX = gap(r.offsetX, r.alignX, f.x);
    const int32_t gapY = gap(r.offsetY, r.alignY, f.y);
    r.x = f.x + gapX;
    r.y = f.y + gapY;
    if (best.turned) {
        std::swap(r.w, r.h);
        std::swap(r.alignX, r.alignY);
        std::swap(r.offsetX, r.offsetY);
        // Toggled, not set: repack passes in rectangles that may be turned already, and a second
        // turn restores the first orientation.
        r.turned ^= 1;
    }
    bin.rects.push_back(r);
    bin.freeRects.erase(f);
    const PackRect below = freeRect(f.x, r.y + r.h, f.w, f.h - gapY - r.h);
    const PackRect right = freeRect(r.x + r.w, f.y, f.w - gapX - r.w, f.h);
    std::vector<PackRect> added;
    // The used area starts at the corner of the free rectangle, not of the placed one, so the
    // alignment gap is given up as well.
    splitFree(bin, f.x, f.y, r.x + r.w, r.y + r.h, added);
    for (const PackRect& part : {below, right})
        if (bin.freeRects.insert(part).second) added.push_back(part);
    prune(bin, added);
}

// Packs the rectangles already placed in a bin into a fresh one; null when they do not all fit.
bool repack(const PackBin& source, int32_t width, int32_t height, const PackSettings& settings,
            PackBin& out) {
    PackBin trial = freshBin(width, height);
    size_t next = 0;
    // The trial stops at the first rectangle that does not fit. out is assigned only on success,
    // so the searches keep their last good bin through later failures.
    RectanglePacker::insert(trial, source.rects, next, settings, false);
    if (next != source.rects.size()) return false;
    out = std::move(trial);
    return true;
}

PackBin findSmallestSquare(const PackBin& bin, int32_t area, const PackSettings& settings) {
    // No square smaller than the total area can hold the rectangles, so the search starts at its
    // root: area 10000 starts at 100.
    int32_t lo = static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(area))));
    int32_t hi = std::max(bin.width, bin.height);
    PackBin result;
    bool found = false;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (repack(bin, mid, mid, settings, result)) {
            found = true;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    if (!found) throw std::logic_error("INTERNAL ERROR: s_findSmallestSquare failed");
    return result;
}

// One side fixed, the other searched until the range stops shrinking.
PackBin minimizeSide(const PackBin& bin, int32_t area, bool height, const PackSettings& settings,
                     const char* failure) {
    const int32_t fixed = height ? bin.width : bin.height;
    int32_t lo = area / fixed;
    int32_t hi = height ? bin.height : bin.width;
    PackBin result;
    bool found = false;
    int32_t range = 0;
    do {
        range = hi - lo;
        const int32_t mid = lo + (hi - lo) / 2;
        // A lower bound of 0 arises when the area is less than the fixed side, so mid is tested
        // first. With bounds 10 and 20 and 14 the least side that fits, the sides tried are 15,
        // 12, 13, 14 and 14 again; then the range stays the same and the loop ends.
        if (mid > 0 && repack(bin, height ? fixed : mid, height ? mid : fixed, settings, result)) {
            found = true;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    } while (hi - lo < range);
    if (!found) throw std::logic_error(failure);
    return result;
}

void checkInput(const std::vector<PackRect>& rects) {
    for (const PackRect& r : rects) {
        if (r.w < 1 || r.h < 1)
            throw std::invalid_argument("Rectangle packer: rectangle " + std::to_string(r.id) +
                                        " has no area");
        // gap takes remainders modulo the alignment, so 0 would divide by zero.
        if (r.alignX < 1 || r.alignY < 1)
            throw std::invalid_argument("Rectangle packer: rectangle " + std::to_string(r.id) +
                                        " has an alignment below 1");
    }
}

} // namespace

int32_t RectanglePacker::insert(PackBin& bin, const std::vector<PackRect>& rects, size_t& next,
                                const PackSettings& settings, bool mustPlace) {
    int32_t placed = 0;
    while (next < rects.size() && !bin.freeRects.empty()) {
        const Candidate best = bestFit(bin, rects[next], settings.allowRotation);
        // Later rectangles are not tried in place of one that does not fit. next stays on it, and
        // the caller decides where it goes.
        if (!best.target) break;
        place(bin, rects[next], best);
        ++next;
        ++placed;
    }
    // Reached with an empty new bin when a rectangle exceeds the maximum size; without the throw,
    // pack would loop forever on it.
    if (mustPlace && bin.rects.empty()) throw std::logic_error("INTERNAL ERROR: Rectangle packer failed");
    return placed;
}

std::vector<PackBin> RectanglePacker::pack(const std::vector<PackRect>& rects, const PackSettings& settings) {
    checkInput(rects);
    std::vector<PackBin> bins;
    size_t next = 0;
    while (next < rects.size()) {
        bool taken = false;
        // Earlier bins are tried first, to fill space left after shrinking. After a success the
        // search restarts at the first bin, because the next rectangle may fit there.
        for (PackBin& bin : bins)
            if (insert(bin, rects, next, settings, false) > 0) {
                taken = true;
                break;
            }
        if (taken) continue;
        PackBin bin = freshBin(settings.maxSize, settings.maxSize);
        insert(bin, rects, next, settings, true);
        int32_t area = 0;
        for (const PackRect& r : bin.rects)
            area += r.w * r.h;
        const PackBin square = findSmallestSquare(bin, area, settings);
        const PackBin low =
            minimizeSide(square, area, true, settings, "INTERNAL ERROR: s_minimizeHeight failed");
        bins.push_back(minimizeSide(low, area, false, settings, "INTERNAL ERROR: s_minimizeWidth failed"));
    }
    return bins;
}
