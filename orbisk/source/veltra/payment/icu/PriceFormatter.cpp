/*
 * Turns a store's decimal price text and a locale name into localized currency text plus a
 * currency code. The text is checked first; the code and the display text are then obtained
 * separately, so a formatter failure still returns the code with empty text.
 */
#include "PriceFormatter.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <memory>

namespace nbx::payment {

namespace {

// Digits, optionally a point and more digits: what a store's decimal price is written as.
bool isPlainDecimal(const std::string& text) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        // At least one digit is required, so both "12." and ".5" are refused. For "0.99" the first
        // run takes "0", the second "99", and i ends at 4, the size.
        return i > start;
    };
    if (!digits()) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

std::string currencyOf(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // Room for three letters and the terminator.
    UChar code[4] = {};
    const int32_t length = ucurr_forLocale(locale.getName(), code, 4, &status);
    if (U_FAILURE(status) || length != 3) return std::string();
    std::string text;
    icu::UnicodeString(code, length).toUTF8String(text);
    return text;
}

} // namespace

std::optional<FormattedPrice> formatPrice(const std::string& decimal, const std::string& localeName) {
    if (!isPlainDecimal(decimal)) return std::nullopt;
    icu::Locale locale = icu::Locale::createFromName(localeName.c_str());
    if (locale.isBogus()) locale = icu::Locale::getRoot();

    FormattedPrice price;
    price.currencyCode = currencyOf(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createCurrencyInstance(locale, status));
    if (U_FAILURE(status) || !format) return price;
    // Passing the decimal text itself avoids a detour through binary floating point.
    const icu::Formattable number(icu::StringPiece(decimal), status);
    icu::UnicodeString text;
    format->format(number, text, status);
    if (U_SUCCESS(status)) text.toUTF8String(price.localized);
    return price;
}

} // namespace nbx::payment
