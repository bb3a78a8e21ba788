#pragma once

#include "lang/Object.h"

#include <map>
#include <string>

namespace game {

// The texts of one language by key.
class TextGroup : public lang::Object {
public:
    // A missing key is stored with itself as its text, so it shows wherever the text is drawn.
    const std::string& get(const std::string& key);

    void set(const std::string& key, const std::string& text) { m_texts[key] = text; }
    const std::map<std::string, std::string>& getTexts() const { return m_texts; }

private:
    std::map<std::string, std::string> m_texts;
};

} // namespace game
