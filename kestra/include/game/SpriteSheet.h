#pragma once

#include "game/Sprite.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <map>
#include <string>

namespace gr {
class Context;
class Image;
} // namespace gr

namespace io {
class InputStream;
}

namespace game {

// One image and its sprites by name. Destroying the sheet releases its sprites and its image; fonts,
// composites and components keep raw sprite pointers and rely on the sheet staying alive.
class SpriteSheet : public lang::Object {
public:
    using SpriteMap = std::map<std::string, lang::Ptr<Sprite>>;

    SpriteSheet();
    explicit SpriteSheet(gr::Image* image);
    ~SpriteSheet() override;

    // Replaces the image by the one decoded from the stream; the old image goes once the new one is
    // in place, and stays when decoding throws. Nothing happens without a context.
    void loadImage(gr::Context* context, io::InputStream* stream);
    // Sets the image name, then, with a context, loads the image from the path (the bundle by default).
    void loadImage(gr::Context* context, const std::string& path);
    void setImageName(const std::string& name) { m_imageName = name; }
    const std::string& getImageName() const { return m_imageName; }
    // Frees the texture memory; the sprites stay.
    void releaseImage();

    // Replaces a sprite of the same name.
    Sprite* createSprite(const std::string& name, int x, int y, int width, int height, int orientation,
                         float pivotX, float pivotY);
    Sprite* createSprite(const std::string& name, int x, int y, int width, int height, int pivotX, int pivotY,
                         int orientation);

    // Null when the name is absent.
    Sprite* getSprite(const std::string& name) const;
    const SpriteMap& getSprites() const { return m_sprites; }
    gr::Image* getImage() const;

private:
    std::string m_imageName;
    lang::Ptr<gr::Image> m_image;
    SpriteMap m_sprites;
};

} // namespace game
