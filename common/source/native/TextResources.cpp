/*
 * Gives Lua the global NativeLocalization, through which scripts load, release and look up groups
 * of translated strings. Loading files texts by locale, then group, then key; releasing drops the
 * group from the locales, and lookup reads the "default" locale alone.
 */
#include "native/TextResources.h"

#include "data/DataFiles.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "util/JSON.h"

TextResources::TextResources(lua::LuaState* state) : lua::LuaObject(state) {
    setMethod("getString", this, &TextResources::getString);
    setMethod("loadTextGroup", this, &TextResources::loadTextGroup);
    setMethod("releaseTextGroup", this, &TextResources::releaseTextGroup);
    state->getGlobals()->set("NativeLocalization", *this);
}

void TextResources::loadTextGroup(std::string path, std::string group) {
    // The old group goes first, so texts missing from the new file do not linger. It also means
    // that a file which fails the checks below leaves the group empty.
    releaseTextGroup(group);
    const lang::Ptr<io::InputStream> stream = openDataFile(path);
    const std::shared_ptr<util::JSON> root = loadJSONDataFile(stream.get(), false);
    if (!root || root->getType() != util::JSON::Object) return;
    const lang::Optional<const util::JSON&> locales = root->findObject("locales");
    if (!locales) {
        lang::log::log("", __FILE__, __func__, __LINE__, lang::log::ERROR,
                       "Loading file %s that did not contain 'locale' field", path.c_str());
        return;
    }
    for (const util::JSON::Member& locale : locales->getObject()) {
        locale.value.expectType(util::JSON::Object);
        for (const util::JSON::Member& text : locale.value.getObject()) {
            if (text.value.getType() != util::JSON::String) {
                lang::log::log("", __FILE__, __func__, __LINE__, lang::log::ERROR,
                               "Locale %s contained key %s that is not string!", locale.key.c_str(),
                               text.key.c_str());
                // One bad entry is skipped; the rest of the locale still loads.
                continue;
            }
            texts[locale.key][group][text.key] = text.value.getString();
        }
    }
}

void TextResources::releaseTextGroup(std::string group) {
    // Locale entries remain even when their last group is erased.
    for (auto& [name, locale] : texts)
        locale.erase(group);
}

std::string TextResources::getString(std::string group, std::string key) {
    const auto locale = texts.find("default");
    if (locale != texts.end()) {
        const auto found = locale->second.find(group);
        if (found != locale->second.end()) {
            const auto text = found->second.find(key);
            if (text != found->second.end()) return text->second;
        }
    }
    // A missing text shows up as its own address: group "menu" and key "play" give "menu//play".
    return group + "//" + key;
}
