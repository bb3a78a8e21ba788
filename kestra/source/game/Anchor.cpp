/*
 * Turns an anchor's name into a value for one axis and leaves the other axis as it was; null or
 * empty text changes nothing, and an unknown name throws.
 */
#include "game/Anchor.h"

#include "lang/Exception.h"

#include <cstring>

namespace game {

void Anchor::parse(Anchor& anchor, const char* text) {
    if (!text || !*text) return;
    // The position in the table is the value stored, so both orders must match the constants of
    // Anchor.
    static const char* const VERTICAL[] = {"TOP", "VCENTER", "BOTTOM", "BASELINE", "VPIVOT"};
    static const char* const HORIZONTAL[] = {"LEFT", "HCENTER", "RIGHT", "HPIVOT"};
    for (int32_t i = 0; i < 5; ++i) {
        if (std::strcmp(text, VERTICAL[i]) == 0) {
            anchor.vertical = i;
            return;
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (std::strcmp(text, HORIZONTAL[i]) == 0) {
            anchor.horizontal = i;
            return;
        }
    }
    throw lang::Exception(lang::Format("Invalid anchor: {0}", text));
}

} // namespace game
