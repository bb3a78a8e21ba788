#pragma once

#include "game/TextGroup.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <map>
#include <string>
#include <vector>

namespace io {
class DataInputStream;
}

namespace game {

// One text group file of the bundle with the languages it holds; each loaded language is a
// TextGroup. "ALL" stands for every listed language when loading and releasing.
class TextGroupSet : public lang::Object {
public:
    explicit TextGroupSet(const std::string& path) : m_path(path) {}

    // Reads the file's language list.
    void loadLanguageList();
    // Reads one language (or "ALL"), replacing its group; null when the file has no texts for it.
    TextGroup* loadLanguage(const std::string& language);
    void releaseLanguage(const std::string& language);
    TextGroup* getTextGroup(const std::string& language) const;
    const std::vector<std::string>& getLanguages() const { return m_languages; }
    const std::string& getPath() const { return m_path; }

private:
    TextGroup* loadOne(const std::string& language, size_t index);
    bool isListed(const std::string& language) const;

    std::vector<std::string> m_languages;
    std::map<std::string, lang::Ptr<TextGroup>> m_groups;
    std::string m_path;
};

} // namespace game
