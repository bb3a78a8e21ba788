/*
 * Simulates and draws the particle effects that Lua scripts start by name. spawn loads the
 * effect's definition from the Lua particleTable, applies the limits and appends particles to that
 * definition's list for a layer; step ages, moves, fades and removes them, and the draw methods
 * read the result. Definitions stay cached together with their live particles, so clearing empties
 * the lists but keeps the parsed settings. The view, widened by a margin, decides when particles
 * are dropped or wrapped, and a viewport change also tops up or thins looping effects in the WORLD
 * layer.
 */
#include "particles/Manager.h"

#include "game/Resources.h"
#include "game/Sprite.h"
#include "gr/Context.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "math/Random.h"
#include "objects/GameObject.h"
#include "particles/GameLuaInterface.h"
#include "render/ColorModeDrawing.h"

#include <algorithm>
#include <cmath>

// Named, so that listening to it is no warning at every start.
const lang::event::Event<void(float, float, float, float)> GameLuaInterface::viewportChanged(
    lang::event::newEventId(), "GameLua::viewportChanged");

namespace particle {

namespace {

const char* const TAG = "Particles";
constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float DEG = 3.14159265358979323846f / 180.f;

// Raw field lookups with the type checks the format needs; numbers that are not finite count as absent,
// so no definition value can make an infinite or NaN particle.
class Fields {
public:
    explicit Fields(const lua::LuaTable& table) : table(table), L(table.getState()->getState()) {}

    int type(const char* key) const {
        lua::StackGuard guard(L);
        push(key);
        return lua_type(L, -1);
    }
    bool isNumber(const char* key) const {
        lua::StackGuard guard(L);
        push(key);
        return lua_isnumber(L, -1) && std::isfinite(lua_tonumber(L, -1));
    }
    float number(const char* key, float otherwise = 0) const {
        lua::StackGuard guard(L);
        push(key);
        if (!lua_isnumber(L, -1)) return otherwise;
        const double value = lua_tonumber(L, -1);
        // Tested after narrowing: 1e300 is finite in Lua but infinite as a float, so it yields the
        // fallback.
        return std::isfinite(float(value)) ? float(value) : otherwise;
    }
    // Only when the value is a number (or a numeric string).
    void numberIf(const char* key, float& into) const {
        if (isNumber(key)) into = number(key);
    }
    void booleanIf(const char* key, bool& into) const {
        // Only a real boolean counts; 0, 1 or "true" leaves the target untouched.
        if (type(key) == LUA_TBOOLEAN) into = table.get<bool>(key);
    }
    bool isTrue(const char* key) const { return type(key) == LUA_TBOOLEAN && table.get<bool>(key); }
    std::string string(const char* key) const {
        lua::StackGuard guard(L);
        push(key);
        if (!lua_isstring(L, -1)) return "";
        size_t length = 0;
        // Converts a number to text in place, which affects only the copy on the stack and not the
        // table's own value.
        const char* text = lua_tolstring(L, -1, &length);
        return std::string(text, length);
    }

private:
    // Leaves two values on the stack, the table and the field, so each caller must hold a
    // StackGuard. The raw access ignores metatables.
    void push(const char* key) const {
        lua::detail::pushTable(L, table);
        lua_pushstring(L, key);
        lua_rawget(L, -2);
    }
    const lua::LuaTable& table;
    lua_State* L;
};

float between(float low, float high) {
    return low + float(math::random()) * (high - low);
}

// Wraps into the range from 0 up to span, also for negative input: -1 with span 10 gives -1 - (-1
// * 10) = 9. The span must not be zero.
float floorMod(float value, float span) {
    return value - std::floor(value / span) * span;
}

bool finite(const Particle& p) {
    for (float v : {p.x, p.y, p.velocityX, p.velocityY, p.angle, p.angularVelocity, p.scaleBegin, p.scaleEnd})
        if (!std::isfinite(v)) return false;
    return true;
}

// Removes in constant time by moving the last particle into the gap, so order is not kept. A loop
// must look at index i again afterwards; the test avoids moving an element onto itself.
void removeAt(std::vector<Particle>& list, size_t i) {
    if (i + 1 != list.size()) list[i] = std::move(list.back());
    list.pop_back();
}

bool inside(const Rect& r, float x, float y) {
    // The right and bottom edges lie outside, which matches the range that floorMod wraps into.
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

} // namespace

Manager::Manager(lua::LuaState* state, GameLuaInterface* game, game::Resources* resources,
                 gr::Context* context)
    : lua::LuaObject(state), game(game), resources(resources) {
    if (context) screenWidth = context->getWidth(), screenHeight = context->getHeight();
    setMethod("setSoftLimit", this, &Manager::setSoftLimit);
    setMethod("setHardLimit", this, &Manager::setHardLimit);
    setMethod("add", this, &Manager::luaAdd);
    setMethod("addParticles", this, &Manager::luaAddParticles);
    setMethod("addParticlesWithId", this, &Manager::luaAddParticlesWithId);
    setMethod("update", this, &Manager::luaUpdate);
    setMethod("clear", this, &Manager::luaClear);
    set("SCREEN", int(SCREEN));
    set("WORLD", int(WORLD));
    state->getGlobals()->set("particles", *this);
    // The callback captures this, so the link must not stay active longer than the manager.
    viewportLink = lang::event::EventProcessor::getDefault()->doListen(
        GameLuaInterface::viewportChanged,
        [this](float x, float y, float width, float height) { onViewportChanged(x, y, width, height); }, true);
}

void Manager::setSoftLimit(int limit, float factor) {
    // Negative limits become 0, since the cast to unsigned would otherwise turn them into huge
    // ones.
    softLimit = uint32_t(std::max(limit, 0));
    softFactor = factor;
}

void Manager::setHardLimit(int limit) {
    hardLimit = uint32_t(std::max(limit, 0));
}

const Definition* Manager::findDefinition(const std::string& name) const {
    auto it = definitions.find(name);
    return it == definitions.end() ? nullptr : &it->second;
}

size_t Manager::countParticles(uint32_t layer) const {
    size_t n = 0;
    if (layer < LAYERS)
        for (const auto& [name, d] : definitions)
            n += d.particles[layer].size();
    return n;
}

Definition* Manager::loadDefinition(const std::string& name) {
    const lua::LuaTable table =
        game->getLuaState()->getGlobals()->getTable("particleTable").getTable("particles").getTable(name);
    const Fields f(table);
    const int performanceGate = lua::detail::numberToInt(f.number("allowedAtPerformanceScore", -1));
    const int memoryGate = lua::detail::numberToInt(f.number("allowedAtMemoryScore", -1));
    // The gates are tested on every load, also for cached definitions, so a drop in score stops
    // new particles while living ones carry on. A missing gate counts as -1.
    if (game->getPerformanceScore() < performanceGate || game->getMemoryScore() < memoryGate) return nullptr;

    auto it = definitions.find(name);
    // A cached definition is reused without reading Lua again unless it asks for alwaysLoad.
    if (it != definitions.end() && !f.isTrue("alwaysLoad")) return &it->second;
    if (it == definitions.end()) {
        // Read into a copy first so that a lookup error leaves no half-read record behind.
        Definition fresh;
        fresh.name = name;
        readDefinition(fresh, table);
        return &definitions.emplace(name, std::move(fresh)).first->second;
    }
    // A reload also works on a copy, so an error while reading leaves the cached definition and
    // its particles as they were.
    Definition copy = it->second;
    for (auto& list : copy.particles)
        list.clear();
    readDefinition(copy, table);
    // The live particles move over only once reading has succeeded, so a reload changes the
    // settings without restarting the effect.
    for (uint32_t layer = 0; layer < LAYERS; ++layer)
        copy.particles[layer].swap(it->second.particles[layer]);
    copy.warnedNoSprites = it->second.warnedNoSprites;
    it->second = std::move(copy);
    return &it->second;
}

void Manager::readDefinition(Definition& d, const lua::LuaTable& table) {
    const Fields f(table);
    d.gravityX = f.number("gravityX");
    d.gravityY = f.number("gravityY");
    d.angularVelocityMin = f.number("minAngleVel");
    d.angularVelocityMax = f.number("maxAngleVel");
    d.scaleBeginMin = f.number("minScaleBegin");
    d.scaleBeginMax = f.number("maxScaleBegin");
    // Reset before the conditional reads: on a reload d still holds the earlier values, and
    // numberIf leaves its target alone when a field is absent.
    d.referenceWidth = d.referenceHeight = 0;
    // Must be read before alphaMiddleTime and animationLength, whose defaults derive from it.
    d.lifetime = f.number("lifeTime");
    if (f.type("reference") == LUA_TTABLE) {
        const lua::LuaTable reference = table.getTable("reference");
        const Fields r(reference);
        r.numberIf("width", d.referenceWidth);
        r.numberIf("height", d.referenceHeight);
    }
    d.alphaBegin = f.number("alphaBegin", 1);
    d.alphaEnd = f.number("alphaEnd", 1);
    // The defaults give a straight fade: from 1 to 0 the middle is 0.5, reached at half the
    // lifetime.
    d.alphaMiddle = f.number("alphaMiddle", (d.alphaBegin + d.alphaEnd) / 2);
    d.alphaMiddleTime = f.number("alphaMiddlePointInLifetime", d.lifetime / 2);
    if (f.isTrue("wobbleToggle") && f.number("wobbleFrequency") != 0) {
        d.wobble = true;
        // Despite its name, wobbleFrequency is used as a duration: the length of the pause between
        // two wobbles. Zero therefore turns wobbling off.
        d.wobbleOffTime = f.number("wobbleFrequency");
        d.wobbleOnTime = f.number("wobbleDuration");
        d.wobbleOffSpread = f.number("wobbleFrequencyVariance");
        d.wobbleOnSpread = f.number("wobbleDurationVariance");
        if (f.isNumber("alphaBegin")) {
            d.wobbleLow = f.number("alphaBegin");
            d.wobbleHigh = f.number("alphaEnd");
        } else {
            d.wobbleLow = 1, d.wobbleHigh = 0;
        }
    } else {
        d.wobble = false;
    }
    d.scaleEndMin = f.number("minScaleEnd");
    d.scaleEndMax = f.number("maxScaleEnd");
    d.sheet = f.string("sheet");
    d.animateOverLifetime = false;
    d.animationLength = d.lifetime;
    d.looping = false;
    f.booleanIf("looping", d.looping);
    d.cloudMarker = false;
    f.booleanIf("drawCloudInsteadOfGround", d.cloudMarker);
    d.belowGroundMarker = false;
    f.booleanIf("drawParticlesBelowGroundLevel", d.belowGroundMarker);
    d.colorMode = f.isTrue("useAdditiveBlending") ? 2 : 0;
    d.acceleration = f.number("acceleration");
    d.drawLayer = lua::detail::numberToInt(f.number("particleDrawLayer"));
    // Becomes particles per unit of view area: a density of 20 turns into 0.0002, about 200
    // particles on an area of 1,000,000.
    d.density = f.number("density") * 0.00001f;
    d.randomizeBirthPosition = true;
    f.booleanIf("randomizeBirthPosition", d.randomizeBirthPosition);
    d.hasTarget = f.type("particle_target") == LUA_TTABLE;
    // The share of the way to the target covered in one lifetime: 1 arrives just as the particle
    // expires, 0.5 gets halfway.
    d.targetFraction = 1;
    if (d.hasTarget) {
        const lua::LuaTable target = table.getTable("particle_target");
        const Fields t(target);
        d.targetX = t.number("targetX");
        d.targetY = t.number("targetY");
        t.numberIf("killEarlyPercent", d.targetFraction);
    }
    // The first emitter table found wins, in the order box, circle, bat.
    if (f.type("emitter_box") == LUA_TTABLE) {
        const lua::LuaTable box = table.getTable("emitter_box");
        const Fields b(box);
        d.emitter = EMITTER_BOX;
        d.boxMinVelX = b.number("minVelX");
        d.boxMaxVelX = b.number("maxVelX");
        d.boxMinVelY = b.number("minVelY");
        d.boxMaxVelY = b.number("maxVelY");
    } else if (f.type("emitter_circle") == LUA_TTABLE) {
        const lua::LuaTable circle = table.getTable("emitter_circle");
        const Fields c(circle);
        d.emitter = EMITTER_CIRCLE;
        d.circleSpeedMin = c.number("minVel");
        d.circleSpeedMax = c.number("maxVel");
        d.circleAngleMin = c.number("minAngleEmitter", 0);
        d.circleAngleMax = c.number("maxAngleEmitter", 360);
    } else {
        const lua::LuaTable bat = table.getTable("emitter_bat");
        const Fields b(bat);
        d.emitter = EMITTER_BAT;
        // Given as a fraction of the screen: 0.5 on a screen 1000 wide is 500. It replaces a
        // target read from particle_target above, because both share these fields.
        d.targetX = b.number("targetX") * float(screenWidth);
        d.targetY = b.number("targetY") * float(screenHeight);
    }
    if (f.type("animation") == LUA_TSTRING || f.type("animation") == LUA_TNUMBER)
        d.animateOverLifetime = f.string("animation") == "lifeTime";
    // By default the frames run through once per lifetime.
    f.numberIf("animationLength", d.animationLength);
    const lua::LuaTable sprites = table.getTable("sprites");
    d.sprites.clear();
    // Lua counts from 1 and the vector from 0; the order is kept, as it is also the frame order.
    const int n = sprites.getSize();
    for (int i = 1; i <= n; ++i)
        d.sprites.push_back(sprites.get<std::string>(i));
}

// Creates up to count particles around the centre x, y. The angle turns the birth area and the box
// emitter's velocities, while initialAngle turns only the sprite. Each refusal is silent except
// for an effect without sprites, which is logged once.
void Manager::spawn(uint32_t layer, const std::string& name, int count, bool ignoreLimits,
                    const std::string& id, float x, float y, float width, float height, float angle,
                    float initialAngle) {
    if (layer >= LAYERS || count <= 0) return;
    Definition* found = loadDefinition(name);
    if (!found) return;
    Definition& d = *found;
    if (d.sprites.empty()) {
        if (!d.warnedNoSprites)
            KESTRA_LOG(TAG, lang::log::WARNING, "Particle effect %s has no sprites", name.c_str());
        d.warnedNoSprites = true;
        return;
    }
    // A particle needs a positive lifetime: every rate of the simulation divides by it.
    if (!(d.lifetime > 0) || !std::isfinite(d.lifetime)) return;
    for (float v : {x, y, width, height, angle, initialAngle})
        if (!std::isfinite(v)) return;

    auto& list = d.particles[layer];
    // Limits count this effect's particles in this layer only. With soft limit 40, factor 0.5 and
    // 30 alive, a request for 20 would reach 50 and is cut to 10. At least one particle survives
    // the soft limit, whatever the factor.
    if (!ignoreLimits) {
        const uint64_t live = list.size();
        uint64_t n = uint64_t(count);
        // Held below the hard limit's range, so that no factor makes the conversion overflow.
        if (live + n > softLimit)
            n = std::max<uint64_t>(1, uint64_t(std::clamp(std::floor(softFactor * float(n)), 0.f, 4e9f)));
        // The hard limit cuts to the room left: at 125 with 120 alive, 10 become 5, and a full
        // list gets none.
        if (live + n > hardLimit) n = hardLimit > live ? hardLimit - live : 0;
        count = int(n);
    }
    const float turned = angle + initialAngle;
    // Brings the angle into one turn, so a quarter turn backwards becomes three quarters forwards.
    const float birthAngle = turned - std::floor(turned / TWO_PI) * TWO_PI;
    const float c = std::cos(angle), s = std::sin(angle);
    const GameObject* owner = id.empty() || !game ? nullptr : game->getObject(id);
    for (int i = 0; i < count; ++i) {
        Particle p;
        const size_t n = d.sprites.size();
        // The minimum guards the index if the product rounds up to n. Effects animated over their
        // lifetime start at the first frame instead.
        p.spriteIndex =
            d.animateOverLifetime ? 0 : int32_t(std::min(n - 1, size_t(float(n) * float(math::random()))));
        p.sprite = resources ? resources->getSprite(d.sprites[size_t(p.spriteIndex)]) : nullptr;
        // An unknown sprite costs that particle only, so fewer than count may appear.
        if (!p.sprite) continue;

        float spreadWidth = width;
        bool randomize = d.randomizeBirthPosition;
        // A request without a size falls back to the reference size, and then scatters even if the
        // definition turned random positions off.
        if (width == 0 && d.referenceWidth > 0) spreadWidth = d.referenceWidth, randomize = true;
        if (height == 0 && d.referenceHeight > 0) randomize = true;
        p.x = x, p.y = y;
        if (randomize) {
            const float spreadHeight = height != 0 ? height : d.referenceHeight > 0 ? d.referenceHeight : 0;
            const float u = (float(math::random()) - 0.5f) * spreadWidth;
            const float v = (float(math::random()) - 0.5f) * spreadHeight;
            // Rotates the offset by the angle: at a quarter turn, u = 10 and v = 0 move the
            // particle by 10 in y and 0 in x.
            p.x = x + c * u - s * v;
            p.y = y + s * u + c * v;
        }
        switch (d.emitter) {
        case EMITTER_BAT:
            // Constant speed that covers the distance in one lifetime: from 100 to 500 in 2 time
            // units is 200 per unit.
            p.velocityX = (d.targetX - p.x) / d.lifetime;
            p.velocityY = (d.targetY - p.y) / d.lifetime;
            break;
        case EMITTER_CIRCLE: {
            const float speed = between(d.circleSpeedMin, d.circleSpeedMax);
            // Definition angles are in degrees and, unlike box velocities, are not turned by the
            // spawn angle.
            const float direction = between(d.circleAngleMin, d.circleAngleMax) * DEG;
            p.velocityX = std::cos(direction) * speed;
            p.velocityY = std::sin(direction) * speed;
            break;
        }
        default: {
            const float vx = between(d.boxMinVelX, d.boxMaxVelX);
            const float vy = between(d.boxMinVelY, d.boxMaxVelY);
            p.velocityX = c * vx - s * vy;
            p.velocityY = s * vx + c * vy;
        }
        }
        // A target overrides whatever velocity the emitter chose.
        if (d.hasTarget) {
            p.velocityX = d.targetFraction * (d.targetX - p.x) / d.lifetime;
            p.velocityY = d.targetFraction * (d.targetY - p.y) / d.lifetime;
        }
        p.angularVelocity = between(d.angularVelocityMin, d.angularVelocityMax);
        // Velocity follows the scale of the object the particle belongs to; step scales gravity
        // the same way.
        if (owner) {
            const auto [sx, sy] = owner->getScale();
            p.velocityX *= sx, p.velocityY *= sy;
        }
        p.scaleBegin = between(d.scaleBeginMin, d.scaleBeginMax);
        p.scaleEnd = between(d.scaleEndMin, d.scaleEndMax);
        p.definition = name;
        p.angle = birthAngle;
        p.alpha = d.alphaBegin;
        p.scaleX = p.scaleY = p.scaleBegin;
        p.id = id;
        p.hasId = !id.empty();
        p.lifetime = d.lifetime;
        // Checked last, because finite inputs can still overflow in the arithmetic above.
        if (finite(p)) list.push_back(std::move(p));
    }
}

// Advances one layer by dt. Removal swaps another particle into the current slot, so the index
// moves on only when the particle stays.
void Manager::step(uint32_t layer, float dt) {
    if (layer >= LAYERS || !std::isfinite(dt)) return;
    for (auto& [name, d] : definitions) {
        auto& list = d.particles[layer];
        for (size_t i = 0; i < list.size();) {
            Particle& p = list[i];
            // Looping particles do not age and so never expire here; onViewportChanged controls
            // their number.
            if (!d.looping) {
                p.age += dt;
                if (p.age >= p.lifetime) {
                    removeAt(list, i);
                    continue;
                }
            }
            float fx = 1, fy = 1;
            // The owner is looked up by id at each step, so no pointer to it is kept. Once it is
            // gone, the scale falls back to 1.
            if (p.hasId && game)
                if (const GameObject* owner = game->getObject(p.id)) std::tie(fx, fy) = owner->getScale();
            p.velocityX += dt * fx * d.gravityX;
            p.velocityY += dt * fy * d.gravityY;
            if (d.acceleration != 0) {
                // Proportional to the current speed: acceleration 0.5 and dt 0.1 raise 100 to 105,
                // and a negative value slows the particle down.
                p.velocityX += d.acceleration * dt * p.velocityX;
                p.velocityY += d.acceleration * dt * p.velocityY;
            }
            p.x += p.velocityX * dt;
            p.y += p.velocityY * dt;
            p.angle += p.angularVelocity * dt;
            const float life = p.lifetime > 0 ? p.age / p.lifetime : 1;
            p.scaleX = p.scaleY = p.scaleBegin + life * (p.scaleEnd - p.scaleBegin);
            if (!d.wobble) {
                const float m = d.alphaMiddleTime;
                // Two straight fades meet at m, and m <= 0 skips the first, which would divide by
                // it. With lifetime 4, m = 1, middle 1 and end 0, age 2.5 gives 1 - 1.5 / 3 = 0.5.
                if (m <= 0 || p.age > m) {
                    const float span = p.lifetime - m;
                    // No time left between the middle and the end: the end value at once.
                    p.alpha = span > 0 ? d.alphaMiddle + (d.alphaEnd - d.alphaMiddle) * (p.age - m) / span
                                       : d.alphaEnd;
                } else {
                    p.alpha = d.alphaBegin + (d.alphaMiddle - d.alphaBegin) * p.age / m;
                }
            } else {
                // Wobbling alternates two phases, and the random length is drawn once at the start
                // of each so that it holds for the whole phase.
                if (!p.wobbleLengthChosen) {
                    const float base = p.wobbleOnPhase ? d.wobbleOnTime : d.wobbleOffTime;
                    const float spread = p.wobbleOnPhase ? d.wobbleOnSpread : d.wobbleOffSpread;
                    p.wobblePhaseLength = std::max(0.f, base + (float(math::random()) - 0.5f) * spread);
                    p.wobbleLengthChosen = true;
                }
                const float L = p.wobblePhaseLength;
                // The on phase is half a sine wave: it starts at wobbleLow, peaks at wobbleHigh
                // halfway through and returns. Testing L avoids dividing by a zero length.
                p.alpha = p.wobbleOnPhase && L > 0
                              ? d.wobbleLow +
                                    (d.wobbleHigh - d.wobbleLow) * std::sin(p.wobbleTimer / L * 3.14159265f)
                              : d.alphaBegin;
                p.wobbleTimer += dt;
                if (p.wobbleTimer >= L) {
                    p.wobbleTimer = 0;
                    p.wobbleOnPhase = !p.wobbleOnPhase;
                    p.wobbleLengthChosen = false;
                }
            }
            if (d.animateOverLifetime && !d.sprites.empty()) {
                const size_t n = d.sprites.size();
                size_t index = 0;
                if (d.animationLength > 0) {
                    const float t = std::fmod(p.age, d.animationLength);
                    // With 4 sprites, length 2 and age 2.5, t is 0.5 and the frame is 4 * 0.5 / 2
                    // = 1. The bounds keep the index valid for a negative age or a rounded-up
                    // product.
                    index = std::min(n - 1, size_t(std::max(0.f, float(n) * t / d.animationLength)));
                }
                // The sprite is looked up by name only when the frame changes.
                if (int32_t(index) != p.spriteIndex) {
                    p.spriteIndex = int32_t(index);
                    p.sprite = resources ? resources->getSprite(d.sprites[index]) : nullptr;
                }
            }
            if (d.looping) {
                const float w = view.right - view.left, h = view.bottom - view.top;
                // Particles that leave on one side come back on the other: in a view from 0 to
                // 100, x = 103 becomes 3. An empty view pins them to its edge, as floorMod cannot
                // divide by 0.
                if (p.x < view.left || p.x >= view.right)
                    p.x = view.left + (w > 0 ? floorMod(p.x - view.left, w) : 0);
                if (p.y < view.top || p.y >= view.bottom)
                    p.y = view.top + (h > 0 ? floorMod(p.y - view.top, h) : 0);
            }
            // A particle is dropped for being outside only after it has once been inside, so
            // effects born off screen can still fly in.
            if (inside(view, p.x, p.y)) {
                p.wasInView = true;
            } else if (p.wasInView) {
                removeAt(list, i);
                continue;
            }
            ++i;
        }
    }
}

void Manager::clearAll() {
    for (auto& [name, d] : definitions)
        for (auto& list : d.particles)
            list.clear();
}

void Manager::clearLayer(uint32_t layer) {
    if (layer >= LAYERS) return;
    for (auto& [name, d] : definitions)
        d.particles[layer].clear();
}

void Manager::reset() {
    clearAll();
    // Puts back these limits over whatever a script set.
    softFactor = 0.5f, softLimit = 40, hardLimit = 125;
}

void Manager::onScreenSizeChanged(int32_t width, int32_t height) {
    screenWidth = width, screenHeight = height;
}

void Manager::onViewportChanged(float x, float y, float width, float height) {
    for (float v : {x, y, width, height})
        if (!std::isfinite(v)) return;
    const float w = width, h = height;
    // The view gets a margin of 4 percent on each side: x = 0 and width 1000 give -40 to 1040.
    const Rect next{x - 0.04f * w, y - 0.04f * h, x + w + 0.04f * w, y + h + 0.04f * h};
    for (float v : {next.left, next.top, next.right, next.bottom})
        if (!std::isfinite(v)) return;
    const Rect old = view;
    const float area = (next.right - next.left) * (next.bottom - next.top);
    for (auto& [name, d] : definitions) {
        auto& list = d.particles[WORLD];
        if (!d.looping || list.empty()) continue;
        const double target = std::floor(double(d.density) * double(area));
        if (!std::isfinite(target)) continue;
        // Within about 1 percent of the target nothing changes: for a target of 500, up to 5 too
        // many or too few are left alone.
        const double tolerance = std::floor(target * 0.01);
        double n = double(list.size()) - target;
        if (n > tolerance) {
            for (size_t i = 0; i < list.size() && n > 0;) {
                // Only particles outside the new view are thinned out, so none vanishes in sight,
                // even if some surplus remains.
                if (!inside(next, list[i].x, list[i].y)) {
                    removeAt(list, i);
                    --n;
                } else {
                    ++i;
                }
            }
        } else if (n < -tolerance) {
            std::vector<Rect> strips;
            // The strips are the parts of the new view that the old one did not cover, so new
            // particles do not pop up in the area already shown.
            if (next.left < old.left)
                strips.push_back({next.left, next.top, std::min(old.left, next.right), next.bottom});
            if (next.right > old.right)
                strips.push_back({std::max(next.left, old.right), next.top, next.right, next.bottom});
            // The top and bottom strips span only the columns shared by both views, so the corners
            // belong to the side strips and are not filled twice.
            const float x0 = std::max(next.left, old.left), x1 = std::min(old.right, next.right);
            if (next.top < old.top) strips.push_back({x0, next.top, x1, old.top});
            if (next.bottom > old.bottom) strips.push_back({x0, old.bottom, x1, next.bottom});
            double total = 0;
            for (const Rect& r : strips)
                total += double(r.right - r.left) * double(r.bottom - r.top);
            // Skips filling while less than a thousandth of the view is new, which also rules out
            // dividing by a zero total.
            if (total >= 0.001 * double(area) && total > 0)
                for (const Rect& r : strips) {
                    const float rw = r.right - r.left, rh = r.bottom - r.top;
                    // Shares the shortfall by area: 60 missing over strips of 100 and 200 gives 20
                    // and 40.
                    const double wanted = std::floor(double(rw) * double(rh) / total * -n);
                    // The name is already in definitions, so loadDefinition adds no entry while
                    // this loop walks the map. The limits are ignored because density sets the
                    // number, the cap keeps the cast to int in range, and spawn expects the centre
                    // of the area.
                    spawn(WORLD, name, int(std::min(wanted, 1e6)), true, "", r.left + rw / 2, r.top + rh / 2,
                          rw, rh, 0);
                }
        }
    }
    // Replaced last, since the strips need the old view; the early returns above keep it
    // unchanged.
    view = next;
}

void Manager::drawParticle(gr::Context* context, const Particle& p, const float translation[2],
                           const float scale[2], const float partScale[2], int32_t mode) {
    if (p.alpha == 0 || !p.sprite) return;
    gr::DrawState& state = context->getDrawState();
    state.translation[0] = translation[0], state.translation[1] = translation[1];
    state.scale[0] = scale[0], state.scale[1] = scale[1];
    state.angle = p.angle;
    const float c = std::cos(p.angle), s = std::sin(p.angle);
    state.rotation[0] = c, state.rotation[1] = s, state.rotation[2] = -s, state.rotation[3] = c;
    const math::float2 pivot = p.sprite->getPivot();
    const float sx = partScale[0] * p.scaleX, sy = partScale[1] * p.scaleY;
    // The pivot is scaled like the sprite, so rotation still turns about the same point of the
    // image.
    state.pivot[0] = pivot.x * sx;
    state.pivot[1] = pivot.y * sy;
    // Clamped because the fade values come straight from the definition and may lie outside 0 to
    // 1, which would not fit the byte.
    const gr::Color colour(255, 255, 255, uint8_t(std::clamp(255.f * p.alpha, 0.f, 255.f)));
    drawSpriteWithColorMode(p.sprite, colour, mode, p.x, p.y, sx, sy);
}

void Manager::draw(gr::Context* context, uint32_t layer, const float translation[2], const float scale[2],
                   int32_t drawLayer) {
    if (layer >= LAYERS) return;
    context->getDrawState().alphaFactor = 1;
    const float one[2] = {1, 1};
    for (const auto& [name, d] : definitions) {
        // The draw layer sorts effects within this pass; drawWithId ignores it, and takes its
        // colour mode from the caller instead of the definition. Particles with an id are skipped
        // here and left to that method.
        if (d.drawLayer != drawLayer) continue;
        for (const Particle& p : d.particles[layer])
            if (!p.hasId) drawParticle(context, p, translation, scale, one, d.colorMode);
    }
}

void Manager::drawWithId(gr::Context* context, uint32_t layer, const float translation[2],
                         const float scale[2], const float partScale[2], const std::string& id,
                         int32_t colorMode) {
    if (layer >= LAYERS) return;
    context->getDrawState().alphaFactor = 1;
    for (const auto& [name, d] : definitions)
        for (const Particle& p : d.particles[layer])
            if (p.hasId && p.id == id) drawParticle(context, p, translation, scale, partScale, colorMode);
}

bool Manager::hasParticlesWithId(uint32_t layer) const {
    if (layer >= LAYERS) return false;
    for (const auto& [name, d] : definitions)
        for (const Particle& p : d.particles[layer])
            if (p.hasId) return true;
    return false;
}

namespace {
uint32_t toLayer(float layer) {
    // Converting a negative, NaN or too large float to unsigned is undefined, so such values
    // become LAYERS, which spawn, step and clearLayer reject. Fractions are cut off: 1.9 is layer
    // 1.
    return std::isfinite(layer) && layer >= 0 && layer < 4294967296.f ? uint32_t(layer) : LAYERS;
}
} // namespace

void Manager::luaAdd(float layer, std::string name, int count, float x, float y, float width, float height,
                     float angle, bool ignoreLimits) {
    spawn(toLayer(layer), name, count, ignoreLimits, "", x, y, width, height, angle);
}

void Manager::luaAddParticles(std::string name, int count, float x, float y, float width, float height,
                              float angle, bool ignoreLimits, bool screen) {
    spawn(screen ? SCREEN : WORLD, name, count, ignoreLimits, "", x, y, width, height, angle);
}

void Manager::luaAddParticlesWithId(std::string name, int count, float x, float y, float width, float height,
                                    float angle, bool ignoreLimits, std::string id, bool screen) {
    spawn(screen ? SCREEN : WORLD, name, count, ignoreLimits, id, x, y, width, height, angle);
}

void Manager::luaUpdate(float layer, float dt) {
    step(toLayer(layer), dt);
}

int Manager::luaClear(lua::LuaState* state) {
    // No argument or nil clears all layers, whereas an invalid layer number clears nothing.
    if (state->getTop() >= 1 && !state->isNil(1))
        clearLayer(toLayer(state->toNumber(1)));
    else
        clearAll();
    return 0;
}

} // namespace particle
