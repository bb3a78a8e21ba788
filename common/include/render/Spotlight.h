#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace gr {
class Context;
class Shader;
} // namespace gr

namespace math {
class Random;
}

// Up to five light spots wandering inside a rectangle with random accelerations, and a dimming amount.
class Spotlight : public lang::Object {
public:
    static constexpr int MAX_SPOTS = 5;

    struct Spot {
        float position[4] = {0, 0, 0, 0};
        float velocity[2] = {0, 0};
        float acceleration[2] = {0, 0};
    };

    // The limits start as the context's screen rectangle. Without a generator the process-wide one
    // draws the accelerations.
    explicit Spotlight(gr::Context* context, math::Random* random = nullptr);
    ~Spotlight() override;

    void addSpot();
    int getSpotCount() const { return m_count; }
    void setSpotPosition(int index, float x, float y);
    void setLimits(float xLower, float yUpper, float xUpper, float yLower);
    void setDim(float value);
    void update(float dt);

    float getDim() const { return m_dim; }
    const Spot& getSpot(int index) const { return m_spots[index]; }
    // x lower, y upper, x upper, y lower.
    const float* getLimits() const { return m_limits; }
    gr::Shader* getEffect() const { return m_effect.ptr(); }

private:
    float nextRandom();
    float pushBack(float position, float velocity, float lower, float upper);

    int m_count = 1;
    float m_limits[4];
    float m_dim = 0;
    Spot m_spots[MAX_SPOTS];
    gr::Context* m_context;
    math::Random* m_random;
    lang::Ptr<gr::Shader> m_effect;
    bool m_moved = false;
};
