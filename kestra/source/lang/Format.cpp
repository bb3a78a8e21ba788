#include "lang/Format.h"

#include "lang/Exception.h"
#include "lang/String.h"

#include <cstdint>

namespace lang {

Format::Format(const std::string& pattern, const Arg& a0, const Arg& a1) : m_pattern(pattern), m_count(2) {
    m_args[0] = a0;
    m_args[1] = a1;
}

Format::Format(const std::string& pattern, const Arg& a0, const Arg& a1, const Arg& a2)
    : m_pattern(pattern), m_count(3) {
    m_args[0] = a0;
    m_args[1] = a1;
    m_args[2] = a2;
}

Format::Format(const std::string& pattern, const Arg& a0, const Arg& a1, const Arg& a2, const Arg& a3)
    : m_pattern(pattern), m_count(4) {
    m_args[0] = a0;
    m_args[1] = a1;
    m_args[2] = a2;
    m_args[3] = a3;
}

namespace {

[[noreturn]] void fail(const char* message, const std::string& pattern, size_t position) {
    throw FormatException(Format(message, pattern, position));
}

// Converts toward zero; values outside the 64-bit range saturate instead of overflowing.
int64_t truncate(double value) {
    if (!(value == value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// Appends a number under the picture or integer number format [first, last).
void appendNumber(std::string& out, double value, const char* first, const char* last) {
    int width = 0, decimals = 0;
    bool picture = false, afterPoint = false;
    for (const char* c = first; c != last; ++c) {
        switch (*c) {
        case 'x':
        case 'X':
            out += stringPrintf(*c == 'x' ? "%x" : "%X", static_cast<uint32_t>(truncate(value)));
            return;
        case 'd':
        case 'i':
            out += stringPrintf("%d", static_cast<int32_t>(truncate(value)));
            return;
        case '.':
            afterPoint = true;
            break;
        case '0':
            if (afterPoint)
                ++decimals;
            else {
                ++width;
                picture = true;
            }
            break;
        case '#':
            if (afterPoint)
                ++decimals;
            else
                picture = true;
            break;
        default:
            break;
        }
    }
    if (!picture && decimals == 0)
        out += stringPrintf("%g", value);
    else if (width == 0)
        out += stringPrintf("%.*f", decimals, value);
    else
        out += stringPrintf("%0*.*f", width, decimals, value);
}

} // namespace

std::string Format::format() const {
    std::string out;
    out.reserve(512);
    const std::string& p = m_pattern;
    const size_t size = p.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (++i < size) out += p[i];
            continue;
        }
        if (c != '{' || i + 1 == size) {
            out += c;
            continue;
        }
        const size_t position = i + 1;
        const size_t close = p.find('}', position);
        if (close == std::string::npos)
            fail("Failed to format \"{0}\", '}' not found after {1}", p, position);
        if (close == position) fail("Failed to format \"{0}\", argument index not found at {1}", p, position);
        const char digit = p[position];
        if (digit < '0' || digit > '9') fail("Failed to format \"{0}\", digit expected at {1}", p, position);
        const int index = digit - '0';
        if (index >= m_count) fail("Failed to format \"{0}\", invalid argument index at {1}", p, position);

        size_t numberFormat = position + 1;
        if (numberFormat < close && p[numberFormat] == ',') ++numberFormat;
        const Arg& arg = m_args[index];
        if (arg.kind() == Arg::STRING)
            out += arg.text();
        else if (arg.kind() == Arg::NUMBER)
            appendNumber(out, arg.number(), p.data() + numberFormat, p.data() + close);
        i = close;
    }
    return out;
}

} // namespace lang
