#pragma once

#include "lang/Object.h"

#include <string>

namespace game {
class CompoSprite;
class Resources;
class Sprite;
} // namespace game

namespace gr {
class Context;
}

// A handle on the sprite, or else the composite sprite, of a name. The pointers are borrowed from the
// resources and stay valid while those sprites stay loaded.
class GameSpriteWrapper : public lang::Object {
public:
    GameSpriteWrapper(game::Resources& resources, const std::string& name);
    ~GameSpriteWrapper() override;

    bool isValid() const { return m_valid; }
    bool isCompoSprite() const { return m_composite; }
    // 0 when not valid.
    int getWidth() const;
    int getHeight() const;
    // The sprite's pivot, or the composite's origin; 0 when not valid.
    int getPivotX() const;
    int getPivotY() const;
    // The pivot lands on (x, y); nothing when not valid.
    void draw(gr::Context* context, float x, float y) const;

    const std::string& getName() const { return m_name; }
    game::Sprite* getSprite() const { return m_sprite; }
    game::CompoSprite* getCompoSprite() const { return m_compoSprite; }

private:
    std::string m_name;
    game::Sprite* m_sprite = nullptr;
    game::CompoSprite* m_compoSprite = nullptr;
    bool m_valid = false;
    bool m_composite = false;
};
