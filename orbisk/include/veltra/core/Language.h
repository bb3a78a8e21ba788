#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nbx {

// The language of the login screens, in the device's form ("zh-Hant"); "" or "auto" takes the first
// preferred language. Loads the bundle "quarldata/<language>.lproj/" under the bundle root, if any.
void setLanguage(const std::string& code);
// The selected (or first preferred) language in the backend's form ("zh_TW").
std::string getLanguage();
// The bundle's text for the key, or the fallback when there is no bundle or no usable text.
std::string localizedString(const std::string& key, const std::string& fallback);

// The user's preferred languages, "_"-separated, most wanted first. By default from the
// environment (LANGUAGE, then LANG); tests set their own.
using PreferredLanguages = std::function<std::vector<std::string>()>;
void setPreferredLanguages(PreferredLanguages source);
std::vector<std::string> getPreferredLanguages();

} // namespace nbx
