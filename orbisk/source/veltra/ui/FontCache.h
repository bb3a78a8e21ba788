#pragma once

#include <cstdint>
#include <string>

namespace game {
class SystemFont;
}

namespace nbx::ui {

// A font size as the engine's fonts take it: whole pixels, 1 to 512.
int pixelSize(double size);
// The face at that size drawing in that colour, kept for the process; the body face stands in for
// a face that is not installed (logged once), null when neither is.
game::SystemFont* findFont(const std::string& name, int size, uint32_t argb);
// Drops every kept face, and with the last of them the engine's rendered labels, which belong to the
// context they were drawn with.
void releaseFonts();

} // namespace nbx::ui
