#include "lang/LogText.h"

#include <cstdio>

namespace lang::log {

namespace {

// One byte as the log shows it.
std::string_view shown(unsigned char c, char (&buffer)[5]) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
        buffer[0] = char(c);
        return {buffer, 1};
    }
    std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
    return {buffer, 4};
}

} // namespace

std::string printable(std::string_view text, size_t maxBytes) {
    static constexpr std::string_view CUT = "...";
    std::string whole;
    char buffer[5];
    for (char c : text)
        whole += shown(static_cast<unsigned char>(c), buffer);
    if (whole.size() <= maxBytes) return whole;
    const size_t room = maxBytes >= CUT.size() ? maxBytes - CUT.size() : maxBytes;
    std::string out;
    for (char c : text) {
        const std::string_view piece = shown(static_cast<unsigned char>(c), buffer);
        if (out.size() + piece.size() > room) break;
        out += piece;
    }
    if (maxBytes >= CUT.size()) out += CUT;
    return out;
}

} // namespace lang::log
