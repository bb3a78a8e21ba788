/*
 * Turns 64 hexadecimal digits of either case into a 32-byte key, or throws an exception that
 * carries the caller's name for the value but not the digits.
 */
#include "util/HexKey.h"

#include "lang/Exception.h"
#include "lang/Format.h"

namespace util {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<uint8_t> keyFromHex(const std::string& digits, const std::string& what) {
    const auto malformed = [&] {
        return lang::Exception(lang::Format("{0} must be 64 hexadecimal digits", what));
    };
    // The fixed even length keeps i + 1 in range below.
    if (digits.size() != 64) throw malformed();
    std::vector<uint8_t> key;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]), low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0) throw malformed();
        // The digits "1f" give 1 * 16 + 15 = 31.
        key.push_back(uint8_t(high * 16 + low));
    }
    return key;
}

} // namespace util
