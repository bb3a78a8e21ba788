/*
 * Draws sprites and composite sprites with blend colours, colour modes or cut edges.
 * loadCompositeShaders must come first: it fills one shared state with the context and effects
 * that the drawing functions read. Named sprites also need setCompositeResources. The drawing
 * functions work out where a sprite's top left corner lands, build a transform and pass it to
 * drawWhole or drawQuad, while composites are split into parts by forEachPart. A mode number picks
 * the effect, but the functions differ in the modes they accept and in how they scale the colour.
 */
#include "render/ColorModeDrawing.h"

#include "game/CompoSprite.h"
#include "game/Resources.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "gr/RenderBatcher.h"
#include "gr/Shader.h"
#include "lang/Ptr.h"
#include "math/Transform.h"
#include "objects/GameSpriteWrapper.h"

#include <cmath>

namespace {

// The values index both EFFECT_FILES and CompositeState::effects, so a new effect needs its file
// name at the same position, before EFFECT_COUNT.
enum Effect {
    ADDITIVE,
    ADDITIVE_COLOURER,
    MULTIPLICATIVE_COLOURER,
    COLORIZE,
    SILHOUETTE,
    SPRITE_ALPHA,
    SPRITE_MODULATE_INVERTED,
    SPRITE_FILL,
    EFFECT_COUNT
};

// Each name is appended to the folder given to loadCompositeShaders, so its spelling, odd or not,
// is part of the path.
const char* const EFFECT_FILES[EFFECT_COUNT] = {"composite-additiveBlending",
                                                "composite-additiveBlendingColourer",
                                                "composite-multiplicativeBlendingCoulourer",
                                                "composite-colorize",
                                                "composite-colorSilhouette",
                                                "2d-sprite-alpha",
                                                "2d-sprite-modulate-inverted",
                                                "2d-sprite-fill-version2"};

// Everything the drawing functions share. resources is a plain pointer that is not owned here, so
// it has to stay valid until it is replaced or released. supported says whether effects were
// requested for this platform; context may be set while it is false.
struct CompositeState {
    lang::Ptr<gr::Context> context;
    game::Resources* resources = nullptr;
    bool supported = false;
    lang::Ptr<gr::Shader> effects[EFFECT_COUNT];
};

CompositeState& state() {
    static CompositeState instance;
    return instance;
}

// Null until the effects are loaded, after they are released and on platforms where none are
// loaded.
gr::Shader* effect(Effect which) {
    return state().effects[which].ptr();
}

bool isSupportedKind(gr::Context::PlatformType kind) {
    return kind == gr::Context::GLES2 || kind == gr::Context::GL2 || kind == gr::Context::DX11;
}

// The effect's parameters are read when its batch is drawn, so quads queued under another colour are
// drawn first.
void setBlendColor(gr::Shader* shader, const math::float4& color) {
    if (!shader) return;
    const math::float4 current = shader->getVector("BLEND_COLOR");
    // Exact comparison on purpose: a run of sprites in one colour stays in one batch, and only a
    // real change pays for the flush.
    if (current.x == color.x && current.y == color.y && current.z == color.z && current.w == color.w) return;
    state().context->getBatcher().flush();
    shader->setVector("BLEND_COLOR", color);
}

// The factor sets the range of the vector: with 1.0f / 255 a component of 255 becomes 1, with 1 it
// stays as it is.
math::float4 toVector(const gr::Color& c, float factor) {
    return {c.red() * factor, c.green() * factor, c.blue() * factor, c.alpha() * factor};
}

// The same colour for all four corners, in the per-corner form that drawQuad and Sprite::draw
// take. Keep the object alive until the draw call returns, as only a pointer to corners is passed.
struct VertexColors {
    math::float4 corners[4];
    explicit VertexColors(const gr::Color& c) {
        for (math::float4& corner : corners)
            corner = toVector(c, 1);
    }
};

// Rows [a b tx] and [c d ty].
math::Transform rows(float a, float b, float tx, float c, float d, float ty) {
    return math::Transform::flat(a, b, c, d, tx, ty);
}

// The sprite's quad from (left, top) to (right, bottom) in its pixels, with the texture cut alike.
void drawQuad(const game::Sprite* sprite, const math::Transform& transform, float left, float top,
              float right, float bottom, gr::Shader* shader, const math::float4* colors) {
    const float w = float(sprite->getWidth()), h = float(sprite->getHeight());
    // The whole sprite goes through its own draw call. drawWhole always ends up here, and so does
    // a cut of zero, because both pass exactly the same float values.
    if (left == 0 && top == 0 && right == w && bottom == h) {
        const math::float2 corners[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        sprite->draw(state().context.ptr(), transform, corners, shader, colors);
        return;
    }
    // A part of a sprite is drawn straight from the sheet image. The size check also keeps the
    // divisions below from dividing by zero.
    gr::Image* image = sprite->getSheet() ? sprite->getSheet()->getImage() : nullptr;
    if (!image || w <= 0 || h <= 0) return;
    const float* uv = sprite->getTexCoords();
    // Corners run top left, top right, bottom left, bottom right, here as well as in uv, points
    // and colors. fx and fy are the corner's place as a share of the sprite: left 25 of width 100
    // gives 0.25.
    const float fx[4] = {left / w, right / w, left / w, right / w};
    const float fy[4] = {top / h, top / h, bottom / h, bottom / h};
    const float px[4] = {left, right, left, right};
    const float py[4] = {top, top, bottom, bottom};
    float points[12], texCoords[8], plain[16];
    for (int i = 0; i < 4; ++i) {
        const math::float3 p = transform.apply(px[i], py[i]);
        points[i * 3] = p.x, points[i * 3 + 1] = p.y, points[i * 3 + 2] = p.z;
        // Bilinear across the sprite's own corners, which may be mirrored or turned in the sheet.
        for (int k = 0; k < 2; ++k) {
            // With u running from 0.2 to 0.6 along the top edge, a share of 0.25 gives 0.2 + 0.4 *
            // 0.25 = 0.3.
            const float topEdge = uv[k] + (uv[2 + k] - uv[k]) * fx[i];
            const float bottomEdge = uv[4 + k] + (uv[6 + k] - uv[4 + k]) * fx[i];
            texCoords[i * 2 + k] = topEdge + (bottomEdge - topEdge) * fy[i];
        }
        if (colors) {
            plain[i * 4] = colors[i].x, plain[i * 4 + 1] = colors[i].y;
            plain[i * 4 + 2] = colors[i].z, plain[i * 4 + 3] = colors[i].w;
        }
    }
    image->blitQuad(state().context.ptr(), points, texCoords, colors ? plain : nullptr, shader);
}

void drawWhole(const game::Sprite* sprite, const math::Transform& transform, gr::Shader* shader,
               const math::float4* colors) {
    drawQuad(sprite, transform, 0, 0, float(sprite->getWidth()), float(sprite->getHeight()), shader, colors);
}

// Scales first, then turns, then moves, so (x, y) is where the sprite's top left corner lands.
// Callers must already have taken the pivot into account. At angle 0 with scale 2 and part scale
// 0.5 the factors cancel out and the sprite keeps its size.
math::Transform partTransform(math::float2 partScale, math::float2 scale, float angle, float x, float y) {
    const float a = scale.x * partScale.x, b = scale.y * partScale.y;
    const float c = std::cos(angle), s = std::sin(angle);
    return rows(c * a, -s * b, x, s * a, c * b, y);
}

// The visible parts that have a sprite, in drawing order, with their sprite's pivot.
template <class F> void forEachPart(const game::CompoSprite* composite, F draw) {
    // Entry order decides what covers what, since later parts are drawn over earlier ones. Testing
    // the sprite here lets the callbacks use part.sprite without a null check.
    for (int i = 0; i < composite->getEntryCount(); ++i) {
        const game::CompoSprite::Entry* part = composite->getEntry(i);
        if (part->sprite && part->visible)
            draw(*part, float(part->sprite->getPivotX()), float(part->sprite->getPivotY()));
    }
}

float currentAngle() {
    return state().context->getDrawState().angle;
}

} // namespace

void loadCompositeShaders(gr::Context* context, const std::string& folder) {
    CompositeState& s = state();
    // The context is stored before the platform check because drawCompoSprite needs only the
    // context and no effects.
    s.context = context;
    s.supported = isSupportedKind(context->getPlatformType());
    if (!s.supported) return;
    for (int i = 0; i < EFFECT_COUNT; ++i)
        s.effects[i] = context->createShader(folder + "/" + EFFECT_FILES[i], 0);
}

void setCompositeResources(game::Resources* resources) {
    state().resources = resources;
}

// The state lives until the program ends, so this is what lets go of the shaders and the context
// earlier. Afterwards the drawing functions return without drawing until loadCompositeShaders runs
// again, and named drawing also needs setCompositeResources again.
void releaseCompositeShaders() {
    CompositeState& s = state();
    for (lang::Ptr<gr::Shader>& e : s.effects)
        e = nullptr;
    s.supported = false;
    s.context = nullptr;
    s.resources = nullptr;
}

bool isCompositeDrawingSupported() {
    return state().supported;
}
bool hasCompositeShaders() {
    return state().supported;
}
gr::Shader* getSpriteAlphaShader() {
    return effect(SPRITE_ALPHA);
}
gr::Shader* getSpriteModulateInvertedShader() {
    return effect(SPRITE_MODULATE_INVERTED);
}
gr::Shader* getSpriteFillShader() {
    return effect(SPRITE_FILL);
}

void drawSpriteWithColorMode(const game::Sprite* sprite, const gr::Color& color, int mode, float x, float y,
                             float scaleX, float scaleY) {
    if (!sprite || !state().supported) return;
    const gr::DrawState& ds = state().context->getDrawState();
    // The pivot is scaled and turned before it is subtracted, so the pivot and not the corner
    // lands on the translated (x, y). With angle 0, scale 1, no translation and pivot (10, 20),
    // drawing at (100, 50) puts the corner at (90, 30).
    const float pX = float(sprite->getPivotX()) * scaleX, pY = float(sprite->getPivotY()) * scaleY;
    const float c = std::cos(ds.angle), s = std::sin(ds.angle);
    const float X = ds.translation[0] + x - c * pX + s * pY;
    const float Y = ds.translation[1] + y - c * pY - s * pX;
    gr::Shader* shader;
    switch (mode) {
    case 1:
        shader = effect(COLORIZE);
        break;
    case 2:
        shader = effect(ADDITIVE);
        setBlendColor(shader, toVector(color, 1.0f / 255));
        break;
    case 3:
        shader = effect(ADDITIVE_COLOURER);
        setBlendColor(shader, toVector(color, 1.0f / 255));
        break;
    case 5:
        shader = effect(SILHOUETTE);
        break;
    // Other modes, 4 among them, use the plain fill effect, unlike drawSpriteColouredWithMode,
    // which has an effect of its own for mode 4.
    default:
        shader = effect(SPRITE_FILL);
        break;
    }
    const float Sx = ds.scale[0], Sy = ds.scale[1];
    // The draw state's scale is applied to both the axes and the position here, so x and y are in
    // unscaled units.
    const math::Transform transform =
        rows(c * Sx * scaleX, -s * Sy * scaleY, X * Sx, s * Sx * scaleX, c * Sy * scaleY, Y * Sy);
    const VertexColors colors(color);
    // Mode 3 gets its colour through BLEND_COLOR alone; the other modes also receive it at the
    // corners.
    drawWhole(sprite, transform, shader, mode == 3 ? nullptr : colors.corners);
}

// Modes outside 1 to 5 draw nothing. The position is final: it is neither scaled nor shifted by
// the draw state, and the pivot must already be subtracted.
void drawSpriteColouredWithMode(const game::Sprite* sprite, math::float2 partScale, math::float2 scale,
                                const gr::Color& color, int mode, float x, float y, float angle) {
    if (!sprite || !state().supported || mode < 1 || mode > 5) return;
    static const Effect BY_MODE[6] = {
        SPRITE_FILL, COLORIZE, ADDITIVE, ADDITIVE_COLOURER, MULTIPLICATIVE_COLOURER, SILHOUETTE};
    gr::Shader* shader = effect(BY_MODE[mode]);
    // Modes 2 to 4 take the colour from BLEND_COLOR and get no corner colours, while 1 and 5 take
    // it from the corners. The two tests must stay in step, or an effect would be drawn without
    // its colour.
    if (mode >= 2 && mode <= 4) setBlendColor(shader, toVector(color, 1));
    const VertexColors colors(color);
    drawWhole(sprite, partTransform(partScale, scale, angle, x, y), shader,
              mode == 1 || mode == 5 ? colors.corners : nullptr);
}

void drawNamedSpriteColoured(const std::string& name, math::float2 scale, const gr::Color& color, int mode,
                             float x, float y) {
    CompositeState& s = state();
    if (!s.resources || !s.context) return;
    // The angle comes from the draw state, but its translation and scale are not used here, so (x,
    // y) has to include them.
    const float theta = currentAngle();
    // A plain sprite of this name is preferred; a composite is looked up only when there is none.
    if (const game::Sprite* sprite = s.resources->getSprite(name)) {
        const float pX = float(sprite->getPivotX()) * scale.x, pY = float(sprite->getPivotY()) * scale.y;
        const float c = std::cos(theta), sn = std::sin(theta);
        drawSpriteColouredWithMode(sprite, {1, 1}, scale, color, mode, x - c * pX + sn * pY,
                                   y - c * pY - sn * pX, theta);
        return;
    }
    const game::CompoSprite* composite = s.resources->getCompoSprite(name);
    if (!composite) return;
    forEachPart(composite, [&](const game::CompoSprite::Entry& entry, float qx, float qy) {
        const game::CompoSprite::Entry* part = &entry;
        // The part's own angle and the draw state's angle add up. The pivot offsets below must use
        // this same sum, or the part would turn about a point other than its pivot.
        const float phi = part->angle + theta;
        const float c = std::cos(phi), sn = std::sin(phi);
        const float cx = x + scale.x * (part->x + sn * part->scaleY * qy - c * part->scaleX * qx);
        const float cy = y + scale.y * (part->y - sn * part->scaleX * qx - c * part->scaleY * qy);
        drawSpriteColouredWithMode(part->sprite, {part->scaleX, part->scaleY}, scale, color, mode, cx, cy,
                                   phi);
    });
}

// Unlike drawSpriteColouredWithMode, this multiplies the position by scale: x 50 with scale 2
// lands at 100. Callers therefore pass unscaled offsets with the pivot already subtracted.
void drawSpriteBlended(const game::Sprite* sprite, math::float2 partScale, math::float2 scale,
                       const gr::Color& color, int mode, float x, float y, float angle) {
    // Without composite effects there is nothing to draw with.
    if (!sprite || !state().supported) return;
    gr::Shader* shader;
    if (mode == 3) {
        shader = effect(ADDITIVE_COLOURER);
        setBlendColor(shader, toVector(color, 1));
    } else if (mode == 2) {
        shader = effect(ADDITIVE);
        setBlendColor(shader, toVector(color, 1.0f / 255));
    } else {
        shader = effect(SPRITE_FILL);
    }
    // Written to the shared draw state and not restored here, so a caller that needs another
    // factor afterwards must set it again.
    state().context->getDrawState().alphaFactor = 1;
    const VertexColors colors(color);
    drawWhole(sprite, partTransform(partScale, scale, angle, scale.x * x, scale.y * y), shader,
              colors.corners);
}

void drawSpriteWrapperWithColorMode(const GameSpriteWrapper* wrapper, float x, float y, math::float2 scale,
                                    const gr::Color& color, int mode) {
    if (!wrapper) return;
    if (const game::Sprite* sprite = wrapper->getSprite()) {
        // The pivot comes from the wrapper, not from the sprite, and stays unscaled because
        // drawSpriteBlended scales the whole position.
        drawSpriteBlended(sprite, {1, 1}, scale, color, mode, x - float(wrapper->getPivotX()),
                          y - float(wrapper->getPivotY()), 0);
        return;
    }
    const game::CompoSprite* composite = wrapper->getCompoSprite();
    if (!composite) return;
    forEachPart(composite, [&](const game::CompoSprite::Entry& entry, float qx, float qy) {
        const game::CompoSprite::Entry* part = &entry;
        drawSpriteBlended(part->sprite, {part->scaleX, part->scaleY}, scale, color, mode,
                          x + part->x - part->scaleX * qx, y + part->y - part->scaleY * qy, part->angle);
    });
}

void drawCompoSprite(const game::CompoSprite* composite, float x, float y, float scaleX, float scaleY) {
    // Checks for a context rather than for effects, so it also draws on platforms where no effects
    // are loaded.
    if (!composite || !state().context) return;
    forEachPart(composite, [&](const game::CompoSprite::Entry& part, float qx, float qy) {
        const game::Sprite* sprite = part.sprite;
        sprite->drawSized(state().context.ptr(), game::Anchor(), nullptr, nullptr, x - qx * scaleX,
                          y - qy * scaleY, float(sprite->getWidth()) * scaleX,
                          float(sprite->getHeight()) * scaleY);
    });
}

// cut holds the shares taken off the left, right, top and bottom edges, in the order x, y, z, w.
// For a composite they are applied to each part by itself and not to the outline of the whole.
void drawNamedSpriteCut(const std::string& name, math::float2 scale, const math::float4& cut, float x,
                        float y, float angle) {
    CompositeState& s = state();
    // Without composite effects there is nothing to draw with.
    if (!s.resources || !s.supported) return;
    // A cut sprite adds no colour; the effect must not keep the one of an earlier additive draw.
    gr::Shader* shader = effect(ADDITIVE);
    setBlendColor(shader, {0, 0, 0, 0});
    auto drawCut = [&](const game::Sprite* sprite, const math::Transform& transform) {
        const float w = float(sprite->getWidth()), h = float(sprite->getHeight());
        // With width 200, a cut.x of 0.25 and a cut.y of 0.1 leave the columns from 50 to 180. The
        // rest stays in place and is not stretched, because texture and quad are cut alike.
        drawQuad(sprite, transform, cut.x * w, cut.z * h, (1 - cut.y) * w, (1 - cut.w) * h, shader, nullptr);
    };
    // The angle parameter turns a plain sprite about its pivot. The parts of a composite use their
    // own angles instead.
    if (const game::Sprite* sprite = s.resources->getSprite(name)) {
        const float pX = float(sprite->getPivotX()) * scale.x, pY = float(sprite->getPivotY()) * scale.y;
        const float c = std::cos(angle), sn = std::sin(angle);
        drawCut(sprite, rows(scale.x * c, -scale.y * sn, x - c * pX + sn * pY, scale.x * sn, scale.y * c,
                             y - sn * pX - c * pY));
        return;
    }
    const game::CompoSprite* composite = s.resources->getCompoSprite(name);
    if (!composite) return;
    forEachPart(composite, [&](const game::CompoSprite::Entry& entry, float qx, float qy) {
        const game::CompoSprite::Entry* part = &entry;
        const float c = std::cos(part->angle), sn = std::sin(part->angle);
        drawCut(part->sprite, rows(scale.x * part->scaleX * c, -scale.y * part->scaleY * sn,
                                   x + scale.x * (part->x - part->scaleX * qx), scale.x * part->scaleX * sn,
                                   scale.y * part->scaleY * c, y + scale.y * (part->y - part->scaleY * qy)));
    });
}
