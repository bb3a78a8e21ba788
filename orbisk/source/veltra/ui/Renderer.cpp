/*
 * Walks a view tree and turns its fills, pictures and text, given in points, into pixel calls on
 * the graphics context. drawTree lays the tree out, then drawView goes down it, handing on origin,
 * opacity and clip; the drawing methods read the origin and opacity that drawView last stored in
 * the renderer. Named images are kept per Renderer, while bitmap textures sit in a process-wide
 * table, which must be emptied when the context changes.
 */
#include "veltra/ui/Renderer.h"

#include "FontCache.h"
#include "TextureCache.h"
#include "veltra/ui/View.h"

#include "game/SystemFont.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "lang/Log.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>

namespace nbx::ui {

class Renderer::Impl {
public:
    // Bundle images by name; null for one that did not load.
    std::map<std::string, lang::Ptr<gr::Image>> images;
    // Runs from -1,000,000 to 1,000,000 points on both axes, so at the root it limits nothing of
    // ordinary size.
    Rect clip{-1e6, -1e6, 2e6, 2e6};
};

namespace {

// Images that failed once, for the whole process: no artwork ships, so a missing one is told once.
std::map<std::string, bool>& reportedImages() {
    static std::map<std::string, bool> reported;
    return reported;
}

constexpr int MAX_DRAWN_CODE_POINTS = 1000;

// The textures made from bitmaps, for the context the screen draws with; an entry goes when its bitmap
// has gone, and all go with the context.
struct BitmapTexture {
    std::weak_ptr<const Bitmap> bitmap;
    lang::Ptr<gr::Image> texture;
};

std::map<const Bitmap*, BitmapTexture>& bitmapTextures() {
    // Never destroyed: views holding bitmaps may go in destructors run at exit.
    static auto* textures = new std::map<const Bitmap*, BitmapTexture>;
    return *textures;
}

// An expired entry still owns its texture, so this sweep, run at the start of each drawTree, is
// what gives the memory back.
void dropUnusedBitmapTextures() {
    auto& textures = bitmapTextures();
    for (auto it = textures.begin(); it != textures.end();)
        it = it->second.bitmap.expired() ? textures.erase(it) : std::next(it);
}

// The bitmap's texture, made on first use; null for one the context cannot hold (told once).
gr::Image* bitmapTexture(gr::Context* context, const std::shared_ptr<const Bitmap>& bitmap) {
    auto& textures = bitmapTextures();
    auto it = textures.find(bitmap.get());
    // The key is a bare address, which a new bitmap can get once the old one is freed; comparing
    // the locked pointer tells the two apart. A stored null texture counts as found too, so a
    // bitmap that failed is not tried at every draw.
    if (it != textures.end() && it->second.bitmap.lock() == bitmap) return it->second.texture.ptr();
    BitmapTexture entry{bitmap, nullptr};
    // Four bytes a pixel. A buffer shorter than this is not uploaded, as the upload would read
    // past its end.
    const size_t bytes = size_t(bitmap->width) * bitmap->height * 4;
    if (bitmap->width > 0 && bitmap->height > 0 && bitmap->rgba.size() >= bytes) {
        try {
            entry.texture =
                context->createImage(int(bitmap->width), int(bitmap->height), 0, SurfaceFormat::A8B8G8R8, 0);
            entry.texture->upload(0, 0, bitmap->rgba.data(), size_t(bitmap->width) * 4, 0, int(bitmap->width),
                                  int(bitmap->height), SurfaceFormat::A8B8G8R8);
        } catch (const std::exception& e) {
            entry.texture = nullptr;
            lang::log::log("ui", __FILE__, __func__, __LINE__, lang::log::ERROR, "Picture of %u x %u not drawn: %s",
                           bitmap->width, bitmap->height, e.what());
        }
    }
    // Stored on failure as well, and it replaces a stale entry left under the same address.
    textures[bitmap.get()] = entry;
    return entry.texture.ptr();
}

} // namespace

void releaseBitmapTextures() {
    bitmapTextures().clear();
}

Image Image::fromBitmap(std::shared_ptr<const Bitmap> pixels, double scale) {
    Image image;
    // Written as a negated comparison so that NaN also falls back to 1. A bitmap 200 pixels wide
    // at scale 2 is then 100 points wide.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    if (pixels) image.size = {pixels->width / scale, pixels->height / scale};
    image.bitmap = std::move(pixels);
    return image;
}

namespace {

// Rects that do not meet give a width or height of 0, never a negative one; drawView stops on
// that.
Rect intersect(Rect a, Rect b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double r = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    return {x, y, std::max(0.0, r - x), std::max(0.0, bottom - y)};
}

} // namespace

Renderer::Renderer(gr::Context* context, double scale)
    : m_context(context), m_scale(std::isfinite(scale) && scale > 0 ? scale : 1), m_impl(std::make_unique<Impl>()) {}

Renderer::~Renderer() = default;

// Limits the result to 100,000,000 either way, so that a huge coordinate still fits an int.
int Renderer::px(double points) const {
    const double v = std::round(points * m_scale);
    return v > 1e8 ? 100000000 : v < -1e8 ? -100000000 : int(v);
}

void Renderer::drawTree(View& view, Point origin) {
    dropUnusedBitmapTextures();
    view.layoutIfNeeded();
    drawView(view, origin, 1, m_impl->clip);
    m_context->flush();
}

void Renderer::drawView(View& view, Point origin, float opacity, Rect clip) {
    if (view.m_hidden) return;
    // Opacity multiplies down the tree: a view at 0.5 inside one at 0.5 is drawn at 0.25. Below
    // 0.004 the view is skipped with its whole subtree.
    const float alpha = opacity * view.m_alpha;
    if (alpha < 0.004f) return;
    const Rect onScreen{origin.x, origin.y, view.m_frame.width, view.m_frame.height};
    // The clip is passed by value, so narrowing it here reaches this view and its descendants but
    // not its siblings.
    if (view.m_clips) clip = intersect(clip, onScreen);
    if (clip.width <= 0 || clip.height <= 0) return;

    gr::DrawState& state = m_context->getDrawState();
    const gr::Rect savedClip = state.clipRect;
    const float savedAlpha = state.alphaFactor;
    state.clipRect = gr::Rect(px(clip.x), px(clip.y), px(clip.maxX()), px(clip.maxY()));
    state.alphaFactor = alpha;
    // The drawing methods read these two members, and each child overwrites them without putting
    // them back. All of the view's own drawing, border included, must therefore come before the
    // loop over the children.
    m_origin = origin;
    m_opacity = alpha;
    const Rect local = view.bounds();
    if (view.m_background.alpha > 0) fillRect(local, view.m_background);
    view.draw(*this);
    if (view.m_borderWidth > 0) strokeRect(local, view.m_borderWidth, view.m_borderColor);
    // The copy keeps the children alive and the loop valid should a draw method change the
    // subviews.
    const auto children = view.m_subviews;
    for (auto& child : children)
        drawView(*child, {origin.x + child->m_frame.x, origin.y + child->m_frame.y}, alpha, clip);
    state.clipRect = savedClip;
    state.alphaFactor = savedAlpha;
}

void Renderer::fillRect(Rect rect, Color color) {
    // Edges are rounded rather than widths, so rects that touch in points also touch in pixels. At
    // scale 1, two rects 1.5 wide side by side cover 0 to 2 and 2 to 3; rounding each width to 2
    // would make them overlap.
    const int x = px(m_origin.x + rect.x), y = px(m_origin.y + rect.y);
    const int w = px(m_origin.x + rect.maxX()) - x, h = px(m_origin.y + rect.maxY()) - y;
    if (w <= 0 || h <= 0) return;
    m_context->fillRect(color.toARGB(m_opacity), x, y, w, h, 1);
}

void Renderer::strokeRect(Rect rect, double width, Color color) {
    fillRect({rect.x, rect.y, rect.width, width}, color);
    fillRect({rect.x, rect.maxY() - width, rect.width, width}, color);
    // The sides run between the top and bottom strips, so a translucent colour is not laid twice
    // on the corners.
    fillRect({rect.x, rect.y + width, width, rect.height - 2 * width}, color);
    fillRect({rect.maxX() - width, rect.y + width, width, rect.height - 2 * width}, color);
}

// A radius that rounds to 0 is drawn as one pixel, so a small dot does not vanish.
void Renderer::fillCircle(Point centre, double radius, Color color) {
    if (!(radius > 0)) return;
    m_context->fillCircle(color.toARGB(m_opacity), px(m_origin.x + centre.x), px(m_origin.y + centre.y),
                          std::max(1, px(radius)));
}

// Loads on first request and remembers a failure as null. The map lasts only as long as this
// Renderer, and Screen::draw makes a new one each time; the process-wide reportedImages is what
// keeps the message to one per name.
bool Renderer::hasImage(const std::string& name) {
    auto it = m_impl->images.find(name);
    if (it == m_impl->images.end()) {
        lang::Ptr<gr::Image> image;
        try {
            image = m_context->loadImage("ui/images/" + name + ".png");
        } catch (const std::exception& e) {
            if (!reportedImages()[name]) {
                reportedImages()[name] = true;
                lang::log::log("ui", __FILE__, __func__, __LINE__, lang::log::INFO,
                               "Image %s not in the bundle, drawn flat", name.c_str());
            }
        }
        it = m_impl->images.emplace(name, image).first;
    }
    return it->second != nullptr;
}

void Renderer::drawImage(const Image& image, Rect rect) {
    if (image.empty() || rect.width <= 0 || rect.height <= 0) return;
    if (image.bitmap) {
        drawBitmap(image, rect);
        return;
    }
    if (!hasImage(image.name)) {
        fillRect(rect, image.fallback);
        return;
    }
    // hasImage has just stored a non-null entry under this name, so the lookup adds nothing.
    gr::Image* texture = m_impl->images[image.name].ptr();
    const int iw = texture->getWidth(), ih = texture->getHeight();
    // Three columns and rows: the caps kept, the middle stretched.
    const int capL = std::clamp(int(image.leftCap), 0, iw), capT = std::clamp(int(image.topCap), 0, ih);
    // With a cap, the middle is a single texel and the rest is the far cap: 21 texels with a left
    // cap of 10 split into 10, 1 and 10. Without a cap the middle is the whole image.
    const int midW = capL > 0 ? std::min(1, iw - capL) : iw, midH = capT > 0 ? std::min(1, ih - capT) : ih;
    const int srcX[3] = {0, capL, capL + midW}, srcW[3] = {capL, midW, iw - capL - midW};
    const int srcY[3] = {0, capT, capT + midH}, srcH[3] = {capT, midH, ih - capT - midH};
    // Caps use their texel count as points and the middle takes what is left: drawn 100 points
    // wide, the 10, 1, 10 split becomes 10, 80, 10. A middle without room is not drawn.
    const double dstW[3] = {double(srcW[0]), rect.width - srcW[0] - srcW[2], double(srcW[2])};
    const double dstH[3] = {double(srcH[0]), rect.height - srcH[0] - srcH[2], double(srcH[2])};
    double y = m_origin.y + rect.y;
    for (int r = 0; r < 3; ++r) {
        double x = m_origin.x + rect.x;
        for (int c = 0; c < 3; ++c) {
            if (srcW[c] > 0 && srcH[r] > 0 && dstW[c] > 0 && dstH[r] > 0)
                texture->blit(m_context, srcX[c], srcY[r], srcW[c], srcH[r], float(px(x)), float(px(y)),
                              float(px(x + dstW[c]) - px(x)), float(px(y + dstH[r]) - px(y)), nullptr, nullptr);
            // The zero floor keeps a negative middle from pulling the next column back. The next
            // piece starts from the same rounded edge at which this one ended, so no seam opens.
            x += std::max(0.0, dstW[c]);
        }
        y += std::max(0.0, dstH[r]);
    }
}

void Renderer::drawBitmap(const Image& image, Rect rect) {
    gr::Image* texture = bitmapTexture(m_context, image.bitmap);
    if (!texture) {
        fillRect(rect, image.fallback);
        return;
    }
    const int x = px(m_origin.x + rect.x), y = px(m_origin.y + rect.y);
    const int w = px(m_origin.x + rect.maxX()) - x, h = px(m_origin.y + rect.maxY()) - y;
    if (w <= 0 || h <= 0) return;
    // Enlarged, the outer half texels are left out: the texture repeats, and filtering would blend in the
    // opposite edge.
    const float tw = float(texture->getWidth()), th = float(texture->getHeight());
    // A texture 50 texels wide drawn larger is sampled from 0.5 / 50 = 0.01 to 0.99. Each axis is
    // decided on its own, and at equal or smaller size the full range is used.
    const float u = w > tw ? 0.5f / tw : 0, v = h > th ? 0.5f / th : 0;
    const float texCoords[8] = {u, v, 1 - u, v, u, 1 - v, 1 - u, 1 - v};
    texture->blitTexCoords(m_context, float(x), float(y), float(w), float(h), texCoords, nullptr, nullptr);
}

void Renderer::drawText(const std::string& text, const Font& font, Color color, Point point) {
    if (text.empty() || color.alpha <= 0) return;
    // The face is asked for in the opaque colour and the alpha goes into the draw state instead,
    // so a fade does not ask for a different face at each step.
    Color opaque = color;
    opaque.alpha = 1;
    game::SystemFont* face = findFont(font.name, pixelSize(font.size * m_scale), opaque.toARGB());
    if (!face) return;
    gr::DrawState& state = m_context->getDrawState();
    const float saved = state.alphaFactor;
    state.alphaFactor = m_opacity * color.alpha;
    try {
        // No screen shows more of a line than this; longer texts would only make huge labels.
        face->draw(m_context, text, 0, MAX_DRAWN_CODE_POINTS, game::Anchor{}, float(px(m_origin.x + point.x)),
                   float(px(m_origin.y + point.y)), 1, 1);
    } catch (const std::exception& e) {
        lang::log::log("ui", __FILE__, __func__, __LINE__, lang::log::ERROR, "Text not drawn: %s", e.what());
    }
    // Reached after a caught exception too, so a failed text does not leave its alpha to later
    // drawing.
    state.alphaFactor = saved;
}

} // namespace nbx::ui
