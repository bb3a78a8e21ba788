/*
 * Lets callers measure and draw a simple sprite or a composite one through the same methods. The
 * constructor looks the name up once, and the other methods use whichever pointer it found.
 */
#include "objects/GameSpriteWrapper.h"

#include "game/CompoSprite.h"
#include "game/Resources.h"
#include "game/Sprite.h"

namespace {
const game::Anchor PIVOT{game::Anchor::VPIVOT, game::Anchor::HPIVOT};
}

GameSpriteWrapper::GameSpriteWrapper(game::Resources& resources, const std::string& name) : m_name(name) {
    m_sprite = resources.getSprite(name);
    // Composites are tried only when no simple sprite has the name, so a simple sprite wins and at
    // most one pointer is set.
    if (!m_sprite) {
        m_compoSprite = resources.getCompoSprite(name);
        m_composite = m_compoSprite != nullptr;
    }
    m_valid = m_sprite || m_compoSprite;
}

GameSpriteWrapper::~GameSpriteWrapper() = default;

int GameSpriteWrapper::getWidth() const {
    return m_sprite ? m_sprite->getWidth() : m_compoSprite ? m_compoSprite->getWidth() : 0;
}

int GameSpriteWrapper::getHeight() const {
    return m_sprite ? m_sprite->getHeight() : m_compoSprite ? m_compoSprite->getHeight() : 0;
}

int GameSpriteWrapper::getPivotX() const {
    // A composite's origin plays the part of the pivot; with neither sprite the result is 0.
    return m_sprite ? m_sprite->getPivotX() : m_compoSprite ? m_compoSprite->getOriginX() : 0;
}

int GameSpriteWrapper::getPivotY() const {
    return m_sprite ? m_sprite->getPivotY() : m_compoSprite ? m_compoSprite->getOriginY() : 0;
}

void GameSpriteWrapper::draw(gr::Context* context, float x, float y) const {
    if (m_sprite)
        m_sprite->draw(context, PIVOT, nullptr, nullptr, x, y);
    else if (m_compoSprite)
        m_compoSprite->draw(context, PIVOT, x, y);
}
