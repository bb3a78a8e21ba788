/*
 * Owns an image and the named sprites cut from it. Load the image before creating sprites, because
 * each sprite works out its texture coordinates from the texture size in its constructor. Sprites
 * ask the sheet for the image whenever they draw, so releasing it leaves them in place but drawing
 * nothing.
 */
#include "game/SpriteSheet.h"

#include "gr/Context.h"
#include "gr/Image.h"
#include "io/InputStream.h"
#include "io/VirtualFileSystem.h"

namespace game {

SpriteSheet::SpriteSheet() = default;

SpriteSheet::SpriteSheet(gr::Image* image) : m_image(image) {}

SpriteSheet::~SpriteSheet() = default;

void SpriteSheet::loadImage(gr::Context* context, io::InputStream* stream) {
    // As by path: without a context there is nothing to decode with.
    if (!context) return;
    lang::Ptr<gr::Image> image(context->loadImage(stream, stream->toString()));
    // The swap comes after loading, so an exception while loading leaves the previous image in
    // use.
    m_image.swap(image);
}

void SpriteSheet::loadImage(gr::Context* context, const std::string& path) {
    // Recorded ahead of the context check, so the name is kept even when nothing can be loaded.
    m_imageName = path;
    if (!context) return;
    lang::Ptr<io::InputStream> stream =
        VirtualFileSystem::createInputStream(path, VirtualFileSystem::SCHEME_BUNDLE);
    lang::Ptr<gr::Image> image(context->loadImage(stream.ptr(), path));
    m_image.swap(image);
}

void SpriteSheet::releaseImage() {
    m_image = nullptr;
}

Sprite* SpriteSheet::createSprite(const std::string& name, int x, int y, int width, int height,
                                  int orientation, float pivotX, float pivotY) {
    // A name already in use gets its sprite replaced. The map slot holds the new sprite, and the
    // caller receives a plain pointer to it.
    lang::Ptr<Sprite>& slot = m_sprites[name];
    slot = new Sprite(this, name, x, y, width, height, orientation, pivotX, pivotY);
    return slot.ptr();
}

// Argument types pick the overload: three trailing ints mean pivot, pivot, orientation, whereas
// the float version takes the orientation first.
Sprite* SpriteSheet::createSprite(const std::string& name, int x, int y, int width, int height, int pivotX,
                                  int pivotY, int orientation) {
    return createSprite(name, x, y, width, height, orientation, static_cast<float>(pivotX),
                        static_cast<float>(pivotY));
}

Sprite* SpriteSheet::getSprite(const std::string& name) const {
    // A lookup with find adds no empty slot for an unknown name, which gives null.
    const auto found = m_sprites.find(name);
    return found == m_sprites.end() ? nullptr : found->second.ptr();
}

gr::Image* SpriteSheet::getImage() const {
    return m_image.ptr();
}

} // namespace game
