/*
 * Draws the world layer by layer in ascending z and offers scripts the functions that change how
 * objects look and behave. Scripts store sprites, textures, scales, animations and layers on the
 * game objects, and the drawing pass reads them back in the next draw. Within a layer come loose
 * emitters first, then the trajectories if they belong there, then the objects with their own
 * particles, and last the masked sprites collected in a batch. Remaining world particles are drawn
 * above the layers.
 */
#include "gamelua/WorldDrawing.h"

#include "game/Anchor.h"
#include "game/CompoSprite.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gamelua/Binding.h"
#include "gamelua/Camera.h"
#include "gamelua/GameLua.h"
#include "gamelua/Objects.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "lang/Log.h"
#include "math/Random.h"
#include "particles/Manager.h"
#include "render/ColorModeDrawing.h"
#include "render/internal/ImageMaskRenderer.h"

#include <cmath>

namespace gamelua {

namespace {

// Physics units to world pixels.
constexpr float WORLD_PIXELS = 20;
const game::Anchor PIVOT{game::Anchor::VPIVOT, game::Anchor::HPIVOT};

// A pose or scale that is not finite would put the object's corners nowhere; such objects wait.
bool drawable(const GameObject& o) {
    return std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.angle) && std::isfinite(o.scaleX) &&
           std::isfinite(o.scaleY);
}

// A script value as a number: 0 when it is none.
float numberField(const lua::LuaTable& table, const char* key) {
    return table.getType(key) == LUA_TNUMBER ? table.get<float>(key) : 0.0f;
}

std::string stringField(const lua::LuaTable& table, const char* key) {
    return table.getType(key) == LUA_TSTRING ? table.get<std::string>(key) : std::string();
}

} // namespace

WorldDrawing::WorldDrawing(GameLua& game) : game(game) {}

void WorldDrawing::publish(lua::LuaObject& table) {
    setMethod(table, "drawGameNative", this, &WorldDrawing::drawGameNative);
    setMethod(table, "changeObjectZLayer", this, &WorldDrawing::changeObjectZLayer);
    setMethod(table, "setSprite", this, &WorldDrawing::setSprite);
    setMethod(table, "setTexture", this, &WorldDrawing::setTexture);
    setMethod(table, "setScale", this, &WorldDrawing::setScale);
    setRawMethod(table, "getScale", this, &WorldDrawing::getScale);
    setMethod(table, "setObjectParameter", this, &WorldDrawing::setObjectParameter);
    setMethod(table, "addFlashAnimation", this, &WorldDrawing::addFlashAnimation);
    setMethod(table, "setRollingSound", this, &WorldDrawing::setRollingSound);
    setMethod(table, "setSleeping", this, &WorldDrawing::setSleeping);
    setMethod(table, "setWorldGravity", this, &WorldDrawing::setWorldGravity);
    setMethod(table, "setLevelLimits", this, &WorldDrawing::setLevelLimits);
}

// Trajectories are drawn once, at the start of the last layer up to 4 that is followed by one of 5
// or more, otherwise of the last layer. With layers 1, 4 and 7 they go under the objects of 4;
// with 6 and 9, under those of 9.
void WorldDrawing::drawGameNative() {
    gr::Context* context = game.context;
    context->setDrawState(gr::DrawState());
    context->getDrawState().scale[0] = game.cameraScaleX;
    context->getDrawState().scale[1] = game.cameraScaleY;
    const bool extraDraws = game.isTrue("hasExtraZOrderedDraws");
    bool trajectoriesDrawn = false;
    // Layers are found again after each script call: drawZOrdered may add layers or even load a level.
    for (auto layer = game.zLayers.begin(); layer != game.zLayers.end();) {
        // Copied out because the script call below may invalidate the iterator; from here on the
        // layer is found by its number.
        const int z = layer->first;
        if (extraDraws) game.callFunction("drawZOrdered", z);
        drawEmitters(z);
        // Looked up after drawZOrdered, so layers the script has just added count in the choice.
        const auto next = game.zLayers.upper_bound(z);
        const bool trajectories =
            !trajectoriesDrawn && (next == game.zLayers.end() || (z <= 4 && next->first >= 5));
        trajectoriesDrawn = trajectoriesDrawn || trajectories;
        drawLayer(z, trajectories);
        layer = game.zLayers.upper_bound(z);
    }
    context->setDrawState(gr::DrawState());
    if (game.particles) {
        const float translation[2] = {game.cameraX, game.cameraY};
        const float scale[2] = {game.cameraScaleX, game.cameraScaleY};
        game.particles->draw(context, particle::WORLD, translation, scale, 0);
    }
}

void WorldDrawing::drawEmitters(int z) {
    if (!game.particles || game.getType("particleEmitters") != LUA_TTABLE) return;
    const lua::LuaTable emitters = game.getTable("particleEmitters");
    if (emitters.getType(z) != LUA_TTABLE) return;
    const lua::LuaTable list = emitters.getTable(z);
    const float translation[2] = {game.cameraX, game.cameraY};
    const float scale[2] = {game.cameraScaleX, game.cameraScaleY};
    // The list ends at its first entry that is not a table, so a gap hides the emitters behind it.
    for (int i = 1; list.getType(i) == LUA_TTABLE; ++i) {
        const lua::LuaTable emitter = list.getTable(i);
        const std::string name = stringField(emitter, "name");
        // Emitters of game objects are drawn with their objects.
        if (game.hasObject(name)) continue;
        const float partScale[2] = {numberField(emitter, "scaleX"), numberField(emitter, "scaleY")};
        game.particles->drawWithId(game.context, particle::WORLD, translation, scale, partScale, name,
                                   emitter.isTrue("additive") ? 2 : 0);
    }
}

void WorldDrawing::drawLayer(int z, bool trajectories) {
    // The script call in drawGameNative may have removed the layer, so it can be missing here.
    auto found = game.zLayers.find(z);
    if (found == game.zLayers.end()) return;
    gr::Context* context = game.context;
    const float translation[2] = {game.cameraX, game.cameraY};
    const float scale[2] = {game.cameraScaleX, game.cameraScaleY};
    if (trajectories) {
        gr::DrawState& state = context->getDrawState();
        setDrawAngle(state, 0);
        // Trajectory points are world pixels.
        state.translation[0] = translation[0], state.translation[1] = translation[1];
        state.scale[0] = scale[0], state.scale[1] = scale[1];
        if (trajectoryPass) trajectoryPass();
    }
    // Without particles that carry an id no object has emitter particles to draw: their tables go unread.
    const bool emitterParticles = game.particles && game.particles->hasParticlesWithId(particle::WORLD);
    for (const zLayerEntry& entry : found->second) {
        // An entry may outlive its object; such entries are skipped and stay in the list.
        GameObject* object = game.objectOf(entry);
        if (!object) continue;
        GameObject& o = *object;
        // Comes before the visibility checks, so a hidden object still shows its emitter
        // particles.
        if (emitterParticles && !o.luaTable.isEmpty() &&
            o.luaTable.getType("emitterParticle") == LUA_TSTRING) {
            const float partScale[2] = {o.scaleX, o.scaleY};
            game.particles->drawWithId(context, particle::WORLD, translation, scale, partScale, o.name,
                                       o.colorMode);
        }
        // Starts each object from a fresh state, so the scale, pivot and angle set for the one
        // before do not carry over.
        context->setDrawState(gr::DrawState());
        if (!o.sprite && !o.compoSprite) continue;
        // A hidden object is still drawn when it has an animation.
        if (!o.visible && o.animationName.empty()) continue;
        // Type 8 objects show up just while editing.
        if (o.colliderType == 8 && !game.editing) continue;
        if (!drawable(o)) continue;

        gr::DrawState& state = context->getDrawState();
        state.translation[0] = translation[0], state.translation[1] = translation[1];
        state.scale[0] = scale[0], state.scale[1] = scale[1];
        const float pivotX = float(o.sprite ? o.sprite->getPivotX() : o.compoSprite->getOriginX());
        const float pivotY = float(o.sprite ? o.sprite->getPivotY() : o.compoSprite->getOriginY());
        state.pivot[0] = pivotX, state.pivot[1] = pivotY;
        float X = WORLD_PIXELS * o.x, Y = WORLD_PIXELS * o.y;

        // Masked drawing is for objects without a body or with one of zero mass. The sprite is
        // only collected here and appears at the flush below, hence above the rest of the layer.
        if (o.textureImage && o.textureImage->getTexture() && o.sprite &&
            (!o.physical || !o.body || o.body->GetMass() == 0)) {
            setDrawAngle(state, o.angle);
            game.imageMaskRenderer->drawMaskedSprite(o.textureImage->getTexture(), o.sprite, X, Y,
                                                     o.textureOffsetX, o.textureOffsetY, o.scaleX, o.scaleY);
            continue;
        }
        if (o.colliderType == 6) {
            // Two copies are drawn on opposite sides of a circle of radius 5: at phase 0 they
            // stand at X - 5 and X + 5, and a quarter turn later at Y - 5 and Y + 5.
            const float c = 5 * std::cos(o.wobblePhase), s = 5 * std::sin(o.wobblePhase);
            for (const float side : {-1.0f, 1.0f}) {
                if (o.sprite)
                    o.sprite->draw(context, PIVOT, nullptr, nullptr, X + side * c, Y + side * s);
                else
                    o.compoSprite->draw(context, PIVOT, X + side * c, Y + side * s);
            }
            continue;
        }
        if (o.colliderType == 1) {
            // Projectiles: half the world pixels at twice the scale, the same place drawn twice as large.
            state.translation[0] = translation[0] / 2, state.translation[1] = translation[1] / 2;
            state.scale[0] = 2 * scale[0], state.scale[1] = 2 * scale[1];
            // For o.x = 3 this gives 30, which the doubled scale brings to the same 60 units as 20
            // * 3 at normal scale.
            X = 10 * o.x, Y = 10 * o.y;
        }
        setDrawAngle(state, o.angle);
        if (!o.animationName.empty()) {
            game.flashAnimations.draw(o.animationName);
            continue;
        }
        if (o.sprite) {
            // The pivot is given in sprite pixels, so it has to grow with the object's scale to
            // stay on the same spot of the image.
            state.pivot[0] = pivotX * o.scaleX, state.pivot[1] = pivotY * o.scaleY;
            drawSpriteWithColorMode(o.sprite, gr::Color(o.color[0], o.color[1], o.color[2], o.color[3]),
                                    o.colorMode, X, Y, o.scaleX, o.scaleY);
        } else {
            state.pivot[0] = pivotX * o.scaleX, state.pivot[1] = pivotY * o.scaleY;
            if (!o.colorized) drawCompoSprite(o.compoSprite, X, Y, o.scaleX, o.scaleY);
        }
    }
    // Masked objects go above the others of their layer, one batch per texture.
    game.imageMaskRenderer->flush();
    game.imageMaskRenderer->reset();
}

void WorldDrawing::changeObjectZLayer(std::string name, float oldZ, float newZ) {
    const int from = lua::detail::numberToInt(oldZ), to = lua::detail::numberToInt(newZ);
    // Indexing creates an empty layer when there is none with this number; the search then finds
    // nothing and the call ends without a change.
    std::vector<zLayerEntry>& list = game.zLayers[from];
    auto entry = list.begin();
    while (entry != list.end() && entry->name != name)
        ++entry;
    if (entry == list.end()) return;
    // Copied before the erase, which invalidates the iterator.
    zLayerEntry moved = *entry;
    list.erase(entry);
    // An entry whose object is gone only goes.
    if (!game.hasObject(name)) return;
    game.objectsApi->addToZLayer(moved.key, moved.name, to, false);
    game.findObject(name)->zOrder = float(to);
}

// The script table gets the name first, even when the object is missing or the sprite is unknown.
void WorldDrawing::setSprite(std::string name, std::string spriteName) {
    game.objectsTable.getTable("world").getTable(name).set("sprite", spriteName);
    if (!game.hasObject(name)) {
        KESTRA_LOG("", lang::log::WARNING, "Object %s missing when trying to setSprite", name.c_str());
        return;
    }
    GameObject* o = game.findObject(name);
    // Both pointers are cleared because drawLayer prefers sprite, and an old one would hide a new
    // composite. An empty or unknown name leaves both null, and the object is no longer drawn.
    o->sprite = nullptr;
    o->compoSprite = nullptr;
    if (spriteName.empty()) return;
    game::Resources& resources = game.resources->getResources();
    // Plain sprites win over composites of the same name.
    if ((o->sprite = resources.getSprite(spriteName))) return;
    if ((o->compoSprite = resources.getCompoSprite(spriteName))) return;
    KESTRA_LOG("", lang::log::WARNING, "Sprite %s not found for game object %s", spriteName.c_str(),
               name.c_str());
}

void WorldDrawing::setTexture(std::string name, std::string sheetName, std::string mode,
                              lua::LuaTable settings) {
    if (!game.hasObject(name)) return;
    game::SpriteSheet* sheet = game.resources->getResources().getSpriteSheet(sheetName);
    gr::Image* image = sheet ? sheet->getImage() : nullptr;
    // An unknown sheet changes nothing: the object keeps its former texture and motion.
    if (!image) {
        KESTRA_LOG("", lang::log::WARNING, "setTexture: no sprite sheet %s for game object %s",
                   sheetName.c_str(), name.c_str());
        return;
    }
    GameObject* o = game.findObject(name);
    o->textureImage = image;
    o->textureSheet = sheetName;
    // The offsets start over for each new texture; animateTexture in the physics frame moves them
    // from here according to textureMotion.
    o->textureOffsetX = o->textureOffsetY = 0;
    if (mode == "ANIMATION_FLOW") {
        // The speed is per second, and a field that is missing or not a number counts as 0, which
        // means no motion on that axis.
        o->textureMotion = 1;
        o->textureSpeedX = numberField(settings, "textureAnimationSpeedX");
        o->textureSpeedY = numberField(settings, "textureAnimationSpeedY");
    } else if (mode == "ANIMATION_OSCILLATION") {
        o->textureMotion = 2;
        o->textureFrequencyX = numberField(settings, "textureAnimationFreqX");
        o->textureFrequencyY = numberField(settings, "textureAnimationFreqY");
        o->textureAmplitudeX = numberField(settings, "textureAnimationAmplitudeX");
        o->textureAmplitudeY = numberField(settings, "textureAnimationAmplitudeY");
    } else {
        // Other modes give a still texture, and settings is not read for them.
        o->textureMotion = 0;
    }
}

void WorldDrawing::setScale(std::string name, float x, float y) {
    if (!game.hasObject(name)) return;
    // A value that is not finite would make drawLayer skip the object from then on, so the old
    // scale is kept. Zero and negative values pass.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        KESTRA_LOG("", lang::log::WARNING, "setScale: ignored a scale that is not finite for %s",
                   name.c_str());
        return;
    }
    game.findObject(name)->setScale(x, y);
}

int WorldDrawing::getScale(lua::LuaState* state) {
    const std::string name = detail::Reader<std::string>::read(*state, 1);
    // Returning 0 hands the script no values, so both results read as nil for an unknown object.
    if (!game.hasObject(name)) return 0;
    const auto [x, y] = game.findObject(name)->getScale();
    state->pushNumber(x);
    state->pushNumber(y);
    return 2;
}

void WorldDrawing::setObjectParameter(std::string name, float parameter, float value) {
    if (!game.hasObject(name)) return;
    GameObject* o = game.findObject(name);
    switch (lua::detail::numberToInt(parameter)) {
    // PhysicsFrame::step reads this flag to give the object air resistance and object forces at
    // each fixed step. Just a value of 1 turns it on.
    case 8:
        o->perStepForces = lua::detail::numberToInt(value) == 1;
        break;
    case 7:
        o->passThrough = lua::detail::numberToInt(value) == 1;
        // A random starting phase keeps several such objects from wobbling in unison.
        o->wobblePhase = float(math::random()) * 2 * 3.1415927f;
        o->passThroughTimer = 0;
        o->passThroughParticles =
            o->luaTable.isEmpty() ? "" : stringField(o->luaTable, "passThroughParticles");
        o->passThroughSound = o->luaTable.isEmpty() ? "" : stringField(o->luaTable, "passThroughSound");
        break;
    case 2:
        // Zero makes the body static, other values dynamic. Objects without a body are left as
        // they are.
        if (o->physical && o->body) o->body->SetType(value == 0 ? b2_staticBody : b2_dynamicBody);
        break;
    default:
        break;
    }
}

void WorldDrawing::addFlashAnimation(std::string name, std::string tag) {
    // While a tag is set, drawLayer plays that animation in place of the sprite; an empty tag
    // brings the sprite back.
    if (game.hasObject(name)) game.findObject(name)->animationName = tag;
}

void WorldDrawing::setRollingSound(std::string name, std::string soundName) {
    // The name is also the key under which rolling volumes are collected, so objects with the same
    // sound share one volume. An empty name is silent.
    if (game.hasObject(name)) game.findObject(name)->rollingSound = soundName;
}

void WorldDrawing::setSleeping(std::string name, bool sleeping) {
    if (!game.hasObject(name)) return;
    GameObject* o = game.findObject(name);
    // Box2D's awake flag clears the velocities, force, torque and sleep time when it goes off, and the
    // sleep time when it goes on.
    if (o->physical && o->body) o->body->SetAwake(!sleeping);
}

void WorldDrawing::setWorldGravity(float x, float y) {
    // The vertical value also steers the motion report: at 5 or less the vertical level limit
    // applies, and from 15 on bodies can count as above tolerance.
    game.world->SetGravity(b2Vec2(x, y));
}

// The second argument is accepted but unused. The order stored here, left, right, vertical, is the
// one isMoving reads by index.
void WorldDrawing::setLevelLimits(float left, float, float right, float vertical) {
    game.levelLimits = {lua::detail::numberToInt(left), lua::detail::numberToInt(right),
                        lua::detail::numberToInt(vertical)};
}

} // namespace gamelua
