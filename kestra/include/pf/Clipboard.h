#pragma once

#include <string>

namespace pf {

// The clipboard's text: the system's (SDL's) while the game's video is up, else one text kept for the
// process, so a headless run still copies and pastes. Main thread only.
class Clipboard {
public:
    static void setText(const std::string& text);
    // Empty when there is none.
    static std::string getText();
};

} // namespace pf
