#pragma once

#include "lang/Object.h"

#include <functional>
#include <string>
#include <vector>

namespace pf {

// The user's preferred languages as the locale codes of the game's text tables.
class Locale : public lang::Object {
public:
    // Reads an environment variable; null when it is not set.
    using Environment = std::function<const char*(const char* name)>;

    std::vector<std::string> getPreferredLocales();

    // From LANGUAGE (its list), then the first of LC_ALL, LC_MESSAGES and LANG that names a language;
    // "en_US.UTF-8" reads as "en-US"; "C" and "POSIX" name none and are skipped.
    static std::vector<std::string> preferredLanguages(const Environment& environment);
    // The code of one language text ("en-US" gives "en_EN", "zh-Hant-TW" gives "zh_TW").
    static std::string localeCodeOf(std::string language);
};

} // namespace pf
