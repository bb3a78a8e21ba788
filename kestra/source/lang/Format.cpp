#include "lang/Format.h"

#include "lang/Exception.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace lang {

Format::Format(const std::string& pattern, Arg a0, Arg a1) : m_pattern(pattern), m_count(2) {
    m_args[0] = std::move(a0);
    m_args[1] = std::move(a1);
}

Format::Format(const std::string& pattern, Arg a0, Arg a1, Arg a2) : m_pattern(pattern), m_count(3) {
    m_args[0] = std::move(a0);
    m_args[1] = std::move(a1);
    m_args[2] = std::move(a2);
}

Format::Format(const std::string& pattern, Arg a0, Arg a1, Arg a2, Arg a3) : m_pattern(pattern), m_count(4) {
    m_args[0] = std::move(a0);
    m_args[1] = std::move(a1);
    m_args[2] = std::move(a2);
    m_args[3] = std::move(a3);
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

// Appends printf output; the fallback for texts std::to_chars cannot give.
void appendPrintf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendPrintf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) return;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(n) + 1);
    va_start(args, format);
    std::vsnprintf(out.data() + start, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    out.resize(start + static_cast<size_t>(n));
}

// Appends std::to_chars output, which prints as printf does in the "C" locale; false when it does not fit.
template <class... A> bool appendChars(std::string& out, A... args) {
    char buffer[128];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, args...);
    if (error != std::errc()) return false;
    out.append(buffer, end);
    return true;
}

// "%0*.*f": the fixed text padded with zeros after its sign to at least width characters.
void appendPadded(std::string& out, double value, int width, int decimals) {
    const size_t start = out.size();
    if (!std::isfinite(value) || !appendChars(out, value, std::chars_format::fixed, decimals)) {
        out.resize(start);
        appendPrintf(out, "%0*.*f", width, decimals, value);
        return;
    }
    const size_t length = out.size() - start;
    if (length < static_cast<size_t>(width))
        out.insert(start + (out[start] == '-' ? 1 : 0), static_cast<size_t>(width) - length, '0');
}

// Appends a number under the picture or integer number format [first, last).
void appendNumber(std::string& out, double value, const char* first, const char* last) {
    int width = 0, decimals = 0;
    bool picture = false, afterPoint = false;
    for (const char* c = first; c != last; ++c) {
        switch (*c) {
        case 'x':
        case 'X': {
            const size_t start = out.size();
            appendChars(out, static_cast<uint32_t>(truncate(value)), 16);
            if (*c == 'X')
                for (size_t i = start; i < out.size(); ++i)
                    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
            return;
        }
        case 'd':
        case 'i':
            appendChars(out, static_cast<int32_t>(truncate(value)));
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
    if (!picture && decimals == 0) {
        if (!appendChars(out, value, std::chars_format::general, 6)) appendPrintf(out, "%g", value);
    } else if (width == 0) {
        if (!appendChars(out, value, std::chars_format::fixed, decimals))
            appendPrintf(out, "%.*f", decimals, value);
    } else {
        appendPadded(out, value, width, decimals);
    }
}

} // namespace

std::string Format::format() const {
    std::string out;
    out.reserve(m_pattern.size() + 32);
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
