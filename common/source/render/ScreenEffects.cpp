/*
 * Moves a set of drifting light spots and draws a full-screen vignette. Both effects get their
 * shader once, at construction, and that shader is null on back ends other than GLES2 and GL2.
 * Spots are added first, then positioned, and each update moves the active ones and picks the
 * random acceleration that the next update will apply. The vignette keeps no geometry: it fills a
 * dynamic primitive on each draw.
 */
#include "render/Spotlight.h"
#include "render/Vignette.h"

#include "gr/Context.h"
#include "gr/LockScope.h"
#include "gr/VertexComponentFormat.h"
#include "math/Random.h"
#include "render/internal/DrawPasses.h"

namespace {

// Only the programmable back ends that have these effects get one.
lang::Ptr<gr::Shader> createScreenEffect(gr::Context* context, const char* name) {
    const gr::Context::PlatformType kind = context->getPlatformType();
    if (kind != gr::Context::GLES2 && kind != gr::Context::GL2) return nullptr;
    return lang::Ptr<gr::Shader>(context->createShader(context->getEffectFolder() + "/" + name, 0));
}

} // namespace

Spotlight::Spotlight(gr::Context* context, math::Random* random)
    : m_limits{0, float(context->getHeight()), float(context->getWidth()), 0}, m_context(context),
      m_random(random), m_effect(createScreenEffect(context, "composite-spotlight")) {}

Spotlight::~Spotlight() = default;

// Stops counting at MAX_SPOTS, so further calls change nothing and m_count stays a valid bound for
// m_spots.
void Spotlight::addSpot() {
    if (m_count <= MAX_SPOTS - 1) ++m_count;
}

void Spotlight::setSpotPosition(int index, float x, float y) {
    if (index < 0 || index >= m_count) return;
    m_spots[index].position[0] = x;
    m_spots[index].position[1] = y;
    m_moved = true;
}

void Spotlight::setLimits(float xLower, float yUpper, float xUpper, float yLower) {
    m_limits[0] = xLower, m_limits[1] = yUpper, m_limits[2] = xUpper, m_limits[3] = yLower;
}

// Values under 0.05, negative ones included, become exactly 0.
void Spotlight::setDim(float value) {
    m_dim = value < 0.05f ? 0 : value;
}

float Spotlight::nextRandom() {
    return float(m_random ? m_random->next() : math::random());
}

// Picks a new acceleration, steering back only a spot that is outside a limit and still moving
// outward. With r = 0.25 that gives -3 past the upper limit, 1 below the lower one, and -1 in the
// other cases.
float Spotlight::pushBack(float position, float velocity, float lower, float upper) {
    const float r = nextRandom();
    if (position > upper && velocity > 0) return (r - 1) * 4;
    if (position < lower && velocity < 0) return r * 4;
    return (r - 0.5f) * 4;
}

void Spotlight::update(float dt) {
    for (int i = 0; i < MAX_SPOTS; ++i) {
        Spot& spot = m_spots[i];
        // Slots beyond m_count are parked at x = -10 on each update.
        if (i >= m_count) {
            spot.position[0] = -10, spot.position[1] = 0;
            continue;
        }
        if (m_moved) {
            m_moved = false;
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            spot.position[k] += spot.velocity[k] * dt;
            spot.velocity[k] += spot.acceleration[k] * dt;
        }
        spot.acceleration[0] = pushBack(spot.position[0], spot.velocity[0], m_limits[0], m_limits[2]);
        spot.acceleration[1] = pushBack(spot.position[1], spot.velocity[1], m_limits[3], m_limits[1]);
    }
}

Vignette::Vignette(gr::Context* context)
    : m_context(context), m_effect(createScreenEffect(context, "composite-vignette")) {}

Vignette::~Vignette() = default;

void Vignette::draw() {
    // A missing shader makes the effect a silent no-op.
    if (!m_enabled || !m_effect) return;
    internal::setMatrices(m_effect.ptr(), m_context);
    gr::VertexFormat format;
    format.setPosition(gr::VCF_FLOAT3);
    gr::Primitive* primitive = m_context->getDynamicPrimitive(gr::PRIMITIVE_TRIANGLES, format, 6, 0);
    const float W = float(m_context->getWidth()), H = float(m_context->getHeight());
    // Two triangles, four floats per vertex, spanning -W to W and -H to H.
    const float positions[24] = {-W, -H, 0, 0, -W, H, 0, 0, W, -H, 0, 0,
                                 W,  -H, 0, 0, -W, H, 0, 0, W, H,  0, 0};
    {
        gr::LockScope lock(primitive, gr::ContextObject::LOCK_WRITE);
        primitive->setPositions(0, positions, 6);
        primitive->setVertexBegin(0);
        primitive->setVertexEnd(6);
    }
    internal::drawPasses(m_effect.ptr(), primitive);
}
