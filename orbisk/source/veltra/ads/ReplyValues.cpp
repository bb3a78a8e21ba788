/*
 * Turns the texts of an ad reply into strings and ints, with an empty string or 0 for what is
 * missing or unreadable.
 */
#include "veltra/ads/ReplyValues.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace nbx::ads {

std::string replyValue(const std::map<std::string, std::string>& params, const std::string& key) {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// All or nothing: "12" gives 12, while "12px" and "3000000000" give 0.
int replyNumber(const std::string& text) {
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // A text with a NUL inside ends early at it, which counts as trailing characters.
    if (errno || end == text.c_str() || end != text.c_str() + text.size() || value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

int replyNumber(const std::map<std::string, std::string>& params, const std::string& key) {
    const auto it = params.find(key);
    return it == params.end() ? 0 : replyNumber(it->second);
}

int roundedPixels(double value) {
    if (std::isnan(value)) return 0;
    // Clamped before the cast, which is undefined out of range. Halves go up: 2.5 gives 3, -2.5
    // gives -2.
    return static_cast<int>(std::clamp(std::floor(value + 0.5), double(INT_MIN / 2), double(INT_MAX / 2)));
}

} // namespace nbx::ads
