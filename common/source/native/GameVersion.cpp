#include "native/GameVersion.h"

#include "lang/String.h"

#include <cstdlib>
#include <vector>

GameVersion::GameVersion(const std::string& text) : text(text) {
    const std::vector<std::string> parts = lang::split(text, ".");
    int32_t* fields[] = {&major, &minor, &patch};
    for (size_t i = 0; i < parts.size() && i < 3; ++i) {
        // Leading digits only, 0 when there are none; overlong parts saturate instead of overflowing.
        const long long value = std::strtoll(parts[i].c_str(), nullptr, 10);
        *fields[i] = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
    }
}

int32_t GameVersion::compare(const GameVersion& a, const GameVersion& b) {
    // Widened, so extreme parts cannot overflow the difference.
    auto difference = [](int32_t x, int32_t y) {
        const int64_t d = int64_t(x) - int64_t(y);
        return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int32_t(d);
    };
    if (a.major != b.major) return difference(a.major, b.major);
    if (a.minor != b.minor) return difference(a.minor, b.minor);
    return difference(a.patch, b.patch);
}
