#include "lang/String.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lang {

namespace {

std::string vformat(const char* format, va_list args) {
    char small[256];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

template <class Map> std::string mapBytes(const std::string& text, Map map) {
    std::string mapped(text);
    for (char& c : mapped)
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    return mapped;
}

} // namespace

std::string stringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

std::string toString(int value) {
    return stringPrintf("%d", value);
}
std::string toString(unsigned int value) {
    return stringPrintf("%u", value);
}
std::string toString(long value) {
    return stringPrintf("%ld", value);
}
std::string toString(long long value) {
    return stringPrintf("%lld", value);
}
std::string toString(unsigned long value) {
    return stringPrintf("%lu", value);
}
std::string toString(float value) {
    return stringPrintf("%f", static_cast<double>(value));
}
std::string toString(double value) {
    return stringPrintf("%f", value);
}

unsigned long toUnsigned(const std::string& text, std::size_t* used, int base) {
    const char* start = text.c_str();
    char* end = nullptr;
    const int savedErrno = errno;
    errno = 0;
    const unsigned long value = std::strtoul(start, &end, base);
    const int error = errno;
    errno = savedErrno;
    if (end == start) throw std::invalid_argument(stringPrintf("could not convert '%s' to number", start));
    if (error == ERANGE) throw std::out_of_range(stringPrintf("data type cannot represent '%s'", start));
    if (used) *used = static_cast<std::size_t>(end - start);
    return value;
}

std::string toLower(const std::string& text) {
    return mapBytes(text, [](unsigned char c) { return std::tolower(c); });
}

std::string toUpper(const std::string& text) {
    return mapBytes(text, [](unsigned char c) { return std::toupper(c); });
}

std::string trim(const std::string& text) {
    static const char blanks[] = " \t\n\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(separator, start)) != std::string::npos;
         start = found + separator.size())
        pieces.push_back(text.substr(start, found - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace lang
