#pragma once

#include <optional>
#include <string>

namespace nbx::payment {

struct FormattedPrice {
    // As the price locale shows it, with its currency, such as "0,99 €".
    std::string localized;
    // ISO 4217, empty when the locale names no currency.
    std::string currencyCode;
};

// Formats a store's decimal price text in its locale. Absent for text that is not a price (not a
// plain non-negative decimal number). An unknown or malformed locale gets ICU's fallback.
std::optional<FormattedPrice> formatPrice(const std::string& decimal, const std::string& localeName);

} // namespace nbx::payment
