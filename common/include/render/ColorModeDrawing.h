#pragma once

#include "gr/Color.h"
#include "math/Vector.h"

#include <string>

namespace game {
class CompoSprite;
class Resources;
class Sprite;
} // namespace game

namespace gr {
class Context;
class Shader;
} // namespace gr

class GameSpriteWrapper;

// Sprites drawn with colour effects, each mode a small effect with the vector parameter "BLEND_COLOR".
// Modes: 1 colorize, 2 additive, 3 colorize and additive, 4 multiplicative, 5 silhouette; 0 and others
// none. Colours are r, g, b, a on the 0..255 scale where they become vertex colours.
//
// The effects are loaded once for the process and drawn on the context given to loadCompositeShaders.
// Named sprites are looked up in the resources given to setCompositeResources.
void loadCompositeShaders(gr::Context* context, const std::string& folder);
void setCompositeResources(game::Resources* resources);
// Drops the effects and the context; the state is as before loading.
void releaseCompositeShaders();

bool isCompositeDrawingSupported();
bool hasCompositeShaders();
gr::Shader* getSpriteAlphaShader();
gr::Shader* getSpriteModulateInvertedShader();
gr::Shader* getSpriteFillShader();

// Within the context's 2D drawing state.
void drawSpriteWithColorMode(const game::Sprite* sprite, const gr::Color& color, int mode, float x, float y,
                             float scaleX, float scaleY);
// (x, y) is where the top-left corner goes.
void drawSpriteColouredWithMode(const game::Sprite* sprite, math::float2 partScale, math::float2 scale,
                                const gr::Color& color, int mode, float x, float y, float angle);
void drawNamedSpriteColoured(const std::string& name, math::float2 scale, const gr::Color& color, int mode,
                             float x, float y);
void drawSpriteBlended(const game::Sprite* sprite, math::float2 partScale, math::float2 scale,
                       const gr::Color& color, int mode, float x, float y, float angle);
void drawSpriteWrapperWithColorMode(const GameSpriteWrapper* wrapper, float x, float y, math::float2 scale,
                                    const gr::Color& color, int mode);
void drawCompoSprite(const game::CompoSprite* composite, float x, float y, float scaleX, float scaleY);
// Cut fractions: left, right, top, bottom.
void drawNamedSpriteCut(const std::string& name, math::float2 scale, const math::float4& cut, float x,
                        float y, float angle);
