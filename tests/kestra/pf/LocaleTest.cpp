/*
 * Checks how language tags become locale codes and how environment variables become an ordered
 * list of such tags. The environment is passed in as a lookup function, so the cases run on maps
 * and leave the process's own variables alone. The tags come out with hyphens, the form that
 * localeCodeOf takes.
 */
#include "pf/Locale.h"

#include <gtest/gtest.h>

#include <map>

namespace pf {
namespace {

// Most regions fold into one code per language, as es-MX into es_ES, while a few such as pt-PT and
// es-419 keep their own. Case does not matter, and an unknown or empty text comes back unchanged.
TEST(LocaleTest, LanguageTextsBecomeLocaleCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"en-US", "en_EN"},
        {"fi", "fi_FI"},
        {"zh-Hans-CN", "zh_CN"},
        {"zh-HK", "zh_ZH"},
        {"pt-PT", "pt_PT"},
        {"pt", "pt_BR"},
        {"es-MX", "es_ES"},
        {"es-419", "es_419"},
        {"ko-KR", "ko_KR"},
        {"ja", "ja_JP"},
        {"zh-Hant-TW", "zh_TW"},
        {"pt-BR", "pt_BR"},
        {"DE", "de_DE"},
        {"x", "x"},
        {"", ""},
    };
    for (const auto& [language, code] : cases)
        EXPECT_EQ(Locale::localeCodeOf(language), code) << language;
}

// The entries of LANGUAGE come first, then one tag from the first of LC_ALL, LC_MESSAGES and LANG
// that names a language. Encoding and modifier are cut off: fr_FR.UTF-8@euro gives fr-FR.
TEST(LocaleTest, TheEnvironmentGivesTheLanguagesInOrder) {
    const struct {
        std::map<std::string, std::string> environment;
        std::vector<std::string> languages;
    } cases[] = {
        {{{"LANGUAGE", "zh_TW:en:de"}, {"LANG", "de_DE.UTF-8"}}, {"zh-TW", "en", "de", "de-DE"}},
        {{{"LC_ALL", "fr_FR.UTF-8@euro"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "es_ES"}}, {"fr-FR"}},
        {{{"LC_MESSAGES", "it_IT"}, {"LANG", "es_ES"}}, {"it-IT"}},
        {{{"LANG", "en_US.UTF-8"}}, {"en-US"}},
        {{{"LANGUAGE", "::C"}, {"LANG", "POSIX"}}, {}},
        {{{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, {}},
        // A variable that names no language does not hide the next one.
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
        {{{"LC_ALL", "POSIX"}, {"LC_MESSAGES", "C.UTF-8"}, {"LANG", "es_ES"}}, {"es-ES"}},
        {{{"LANGUAGE", "fr"}, {"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, {"fr", "fr-FR"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto languages = Locale::preferredLanguages([&](const char* name) -> const char* {
            auto found = c.environment.find(name);
            // Like getenv, this gives null for an unset variable; the pointer otherwise leads into
            // the map, which outlives the call.
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(languages, c.languages);
    }
    std::vector<std::string> codes;
    for (const char* language : {"zh-Hant-TW", "en", "de"})
        codes.push_back(Locale::localeCodeOf(language));
    EXPECT_EQ(codes, (std::vector<std::string>{"zh_TW", "en_EN", "de_DE"}));
}

} // namespace
} // namespace pf
