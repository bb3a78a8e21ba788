#pragma once

#include <cstdlib>

namespace game::test {

// Points fontconfig at the test configuration before anything asks it for fonts.
inline const bool testFonts = [] {
    return setenv("FONTCONFIG_FILE", KESTRA_SOURCE_DIR "/tests/kestra/game/fonts.conf", 1) == 0;
}();

} // namespace game::test
