#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lang {

// Numbers printed with "%d", "%u", "%ld", "%lld", "%lu" and "%f" (six decimals).
std::string toString(int value);
std::string toString(unsigned int value);
std::string toString(long value);
std::string toString(long long value);
std::string toString(unsigned long value);
std::string toString(float value);
std::string toString(double value);

// The text read as an unsigned long in the given base; *used, when given, receives the number of
// characters read. Throws std::invalid_argument when there are no digits and std::out_of_range
// when the value does not fit.
unsigned long toUnsigned(const std::string& text, std::size_t* used = nullptr, int base = 10);

// Every byte through the standard single-byte case mapping.
std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);

// The text without leading and trailing space, tab, line feed and carriage return.
std::string trim(const std::string& text);

// The pieces between occurrences of the separator; the rest after the last occurrence is always the
// last piece. An empty separator gives the whole text as one piece.
std::vector<std::string> split(const std::string& text, const std::string& separator);

// The printf-formatted text; the empty string when the format cannot be printed.
std::string stringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace lang
