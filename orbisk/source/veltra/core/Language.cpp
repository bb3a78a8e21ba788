/*
 * Chooses the language and looks up texts in the string table of its bundle folder. setLanguage
 * resolves a code and loads the table, and localizedString reads from it, making the default
 * choice itself if none was made before. The choice is stored as a bundle folder name and
 * getLanguage translates it back to a backend code. One mutex guards the shared state.
 */
#include "veltra/core/Language.h"

#include "io/PathName.h"
#include "io/Roots.h"
#include "util/JSON.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

namespace nbx {

namespace {

// Backend codes and the bundle folders that hold their texts.
constexpr std::pair<const char*, const char*> bundleNames[] = {
    {"pt_BR", "pt"}, {"zh_CN", "zh-Hans"}, {"zh_TW", "zh-Hant"}};

// Codes without an entry pass through unchanged: "zh_CN" becomes "zh-Hans", "de" stays "de".
std::string toBundleName(const std::string& code) {
    for (const auto& [backend, bundle] : bundleNames)
        if (code == backend) return bundle;
    return code;
}

std::string toBackendName(const std::string& code) {
    for (const auto& [backend, bundle] : bundleNames)
        if (code == bundle) return backend;
    return code;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string languageOfLocale(std::string locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX" ? "" : locale;
}

std::vector<std::string> languagesFromEnvironment() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE")) {
        const std::string text = list;
        // Splits at colons. For "de_DE.UTF-8:en" the first end is 11 and gives "de_DE"; the next
        // piece starts at 12, ends at the text size 14 and gives "en"; then at is 15 and the loop
        // stops. Empty pieces are dropped.
        for (size_t at = 0; at <= text.size();) {
            const size_t end = std::min(text.find(':', at), text.size());
            const std::string language = languageOfLocale(text.substr(at, end - at));
            if (!language.empty()) languages.push_back(language);
            at = end + 1;
        }
    }
    // LANG counts only if LANGUAGE is unset or names no usable language, as with "C".
    if (languages.empty()) {
        const char* lang = std::getenv("LANG");
        const std::string language = languageOfLocale(lang ? lang : "");
        // The device always has a language; English when the environment names none.
        languages.push_back(language.empty() ? "en" : language);
    }
    return languages;
}

// The string table of a bundle folder: a JSON Object from key to text. Anything else holds no text.
util::JSON readStringTable(const std::string& folder) {
    const std::string path = folder + "Localizable.json";
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        try {
            std::ifstream file(path, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(file), {}};
            util::JSON table = util::JSON::parse(text);
            if (table.getType() == util::JSON::Object) return table;
        } catch (const std::exception&) {
            // An unreadable or malformed table: the callers' texts stand.
        }
    }
    return util::JSON(util::JSON::Object);
}

struct LanguageState {
    std::mutex mutex;
    PreferredLanguages preferred = languagesFromEnvironment;
    bool chosen = false;
    std::string selected;
    std::optional<util::JSON> bundle;
};

LanguageState& state() {
    static LanguageState s;
    return s;
}

std::string firstPreferred(const LanguageState& s) {
    const auto languages = s.preferred();
    return languages.empty() ? "" : languages.front();
}

} // namespace

// The source runs with the state mutex held, so it must not call back into these functions:
// std::mutex is not recursive.
void setPreferredLanguages(PreferredLanguages source) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // An empty function brings back the environment reader, so the stored source can be called
    // without a check.
    s.preferred = source ? std::move(source) : PreferredLanguages(languagesFromEnvironment);
}

std::vector<std::string> getPreferredLanguages() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.preferred();
}

void setLanguage(const std::string& code) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Dropped before the new folder is looked for; otherwise a language without a folder would go
    // on showing the previous language's texts.
    s.bundle.reset();
    s.selected = code.empty() || code == "auto" ? firstPreferred(s) : toBundleName(code);
    s.chosen = true;
    const std::string folder = PathName(io::getBundleRoot(), "quarldata/" + s.selected + ".lproj/").path();
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) s.bundle = readStringTable(folder);
}

std::string getLanguage() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Until a language is chosen, the answer comes from the preferred list.
    return toBackendName(s.selected.empty() ? firstPreferred(s) : s.selected);
}

std::string localizedString(const std::string& key, const std::string& fallback) {
    bool chosen;
    {
        std::lock_guard lock(state().mutex);
        chosen = state().chosen;
    }
    // The lock above is released by now because setLanguage takes the same mutex.
    if (!chosen) setLanguage("");
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.bundle) return fallback;
    const auto text = s.bundle->find(key);
    // A missing key and a value that is not a string both yield the fallback.
    return text && text->getType() == util::JSON::String ? text->getString() : fallback;
}

} // namespace nbx
