#pragma once

#include "game/CompoSprite.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <map>
#include <string>

namespace game {

// Composites by name.
class CompoSpriteSet : public lang::Object {
public:
    using CompoMap = std::map<std::string, lang::Ptr<CompoSprite>>;

    // Replaces a composite of the same name.
    void add(const std::string& name, CompoSprite* compo) { m_compos[name] = compo; }
    const CompoMap& getCompoSprites() const { return m_compos; }

private:
    CompoMap m_compos;
};

} // namespace game
