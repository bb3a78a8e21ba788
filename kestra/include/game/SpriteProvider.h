#pragma once

#include <string>

namespace game {

class Sprite;

// Resolves sprite names.
class SpriteProvider {
public:
    virtual ~SpriteProvider() = default;
    // Null when the provider has no sprite of that name.
    virtual Sprite* getSprite(const std::string& name) = 0;
};

} // namespace game
