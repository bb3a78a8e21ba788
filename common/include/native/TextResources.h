#pragma once

#include "lua/LuaObject.h"

#include <string>
#include <unordered_map>

namespace lua {
class LuaState;
}

// The scripts' NativeLocalization: texts of text-group files by group and key, read from the
// "default" locale.
class TextResources : public lua::LuaObject {
public:
    explicit TextResources(lua::LuaState* state);

    // Replaces the group whole. Throws for a missing or undecodable file and for a locale that is not
    // an object; texts stored before such a locale stay.
    void loadTextGroup(std::string path, std::string group);
    // Locales stay even when they become empty.
    void releaseTextGroup(std::string group);
    // group + "//" + key when the default locale lacks the text.
    std::string getString(std::string group, std::string key);

private:
    using Group = std::unordered_map<std::string, std::string>;
    using Locale = std::unordered_map<std::string, Group>;
    std::unordered_map<std::string, Locale> texts;
};
