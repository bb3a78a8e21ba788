#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <string>

// A dotted version text read as major.minor.patch so that versions can be ordered.
class GameVersion : public lang::Object {
public:
    explicit GameVersion(const std::string& text);

    const std::string& getText() const { return text; }
    int32_t getMajor() const { return major; }
    int32_t getMinor() const { return minor; }
    int32_t getPatch() const { return patch; }

    // Negative, zero or positive as a is before, equal to or after b: the first differing part's difference.
    static int32_t compare(const GameVersion& a, const GameVersion& b);

private:
    std::string text;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
};
