/*
 * Turns the language variables of the environment into an ordered list of locale codes such as
 * de_DE. LANGUAGE is read first as a list, then one of LC_ALL, LC_MESSAGES and LANG adds its
 * language at the end. getPreferredLocales() maps each entry by localeCodeOf(), where regions are
 * mostly dropped, so different entries may give the same code.
 */
#include "pf/Locale.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace pf {
namespace {

// "en_US.UTF-8@euro" gives "en-US"; "C" and "POSIX" give nothing.
std::string languageOfLocale(std::string text) {
    text = text.substr(0, text.find_first_of(".@"));
    if (text == "C" || text == "POSIX") return {};
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

void addLanguage(std::vector<std::string>& languages, const std::string& locale) {
    const std::string language = languageOfLocale(locale);
    if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
        languages.push_back(language);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::vector<std::string> Locale::preferredLanguages(const Environment& environment) {
    std::vector<std::string> languages;
    if (const char* list = environment("LANGUAGE")) {
        std::string rest = list;
        // "de:en_US" gives pieces at 0 to 2 and 3 to 8; start then becomes 9, past the size of 8,
        // which ends the loop. Empty pieces are passed over by addLanguage().
        for (size_t start = 0; start <= rest.size();) {
            const size_t end = std::min(rest.find(':', start), rest.size());
            addLanguage(languages, rest.substr(start, end - start));
            start = end + 1;
        }
    }
    // The first variable that names a language; "C" and "POSIX" name none, so the next one is read.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(name);
        if (value && !languageOfLocale(value).empty()) {
            addLanguage(languages, value);
            break;
        }
    }
    return languages;
}

// "de-AT" is cut to "de" and doubled to "de_DE", while the variants listed first keep their own
// code. Text shorter than two characters comes back unchanged.
std::string Locale::localeCodeOf(std::string s) {
    if (s.size() > 2) {
        std::replace(s.begin(), s.end(), '-', '_');
        if (startsWith(s, "zh_Hans"))
            s = "zh_CN";
        else if (startsWith(s, "zh_Hant"))
            s = "zh_TW";
        else if (startsWith(s, "pt_BR"))
            s = "pt_BR";
        else if (startsWith(s, "pt_PT"))
            s = "pt_PT";
        else if (startsWith(s, "es_419"))
            s = "es_419";
        else
            s = s.substr(0, 2);
    }
    if (s.size() == 2) {
        // Doubling would give pt_PT, ko_KO and ja_JA, so these three are set by hand.
        if (s == "pt") return "pt_BR";
        if (s == "ko") return "ko_KR";
        if (s == "ja") return "ja_JP";
        std::string lower = s, upper = s;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return lower + "_" + upper;
    }
    return s;
}

std::vector<std::string> Locale::getPreferredLocales() {
    std::vector<std::string> codes;
    for (const std::string& language : preferredLanguages([](const char* name) { return std::getenv(name); }))
        codes.push_back(localeCodeOf(language));
    return codes;
}

} // namespace pf
