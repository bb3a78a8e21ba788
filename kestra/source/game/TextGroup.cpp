/*
 * Looks up texts by key, storing an unknown key as its own text.
 */
#include "game/TextGroup.h"

namespace game {

const std::string& TextGroup::get(const std::string& key) {
    return m_texts.try_emplace(key, key).first->second;
}

} // namespace game
