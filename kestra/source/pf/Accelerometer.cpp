/*
 * Turns raw accelerometer readings into a smoothed value in interface axes. Once started, the
 * motion manager calls back with each reading, which is rotated for the current orientation and
 * blended into a running average. Callers read that average, and only while updates are active.
 */
#include "pf/Accelerometer.h"

#include "pf/sdl/MotionManager.h"

#include <cmath>

namespace pf {

class Accelerometer::Impl {
public:
    Impl() { m_motionManager.setAccelerometerUpdateInterval(1.0 / 60.0); }

    // Turns device-axis values to the interface orientation; false for orientations outside 1 to 4.
    static bool turn(int orientation, float u, float v, float w, Acceleration& out) {
        // The third axis is negated in every case; only the first two depend on the orientation. A
        // reading of (0, 1, 0) becomes (-1, 0, 0) in 3 and (1, 0, 0) in 4.
        switch (orientation) {
        case 1:
            out = {u, v, -w};
            return true;
        case 2:
            out = {-u, -v, -w};
            return true;
        case 3:
            out = {-v, u, -w};
            return true;
        case 4:
            out = {v, -u, -w};
            return true;
        default:
            return false;
        }
    }

    void sample(double u, double v, double w) {
        turn(sdl::MotionManager::getStatusBarOrientation(), static_cast<float>(u), static_cast<float>(v),
             static_cast<float>(w), m_raw);
        // Low-pass filter: from 0, a steady reading of 1 gives 0.2, then 0.36, then 0.488.
        m_filtered.x = std::fma(m_filtered.x, 0.8f, m_raw.x * 0.2f);
        m_filtered.y = std::fma(m_filtered.y, 0.8f, m_raw.y * 0.2f);
        m_filtered.z = std::fma(m_filtered.z, 0.8f, m_raw.z * 0.2f);
    }

    Acceleration m_raw;
    Acceleration m_filtered;
    sdl::MotionManager m_motionManager;
    bool m_accelerometerActive = false;
};

Accelerometer::Accelerometer() : m_impl(std::make_unique<Impl>()) {}

Accelerometer::~Accelerometer() = default;

bool Accelerometer::start() {
    Impl& impl = *m_impl;
    // No fused device motion exists here, so the filtered accelerometer is the one path.
    impl.m_motionManager.startAccelerometerUpdates(
        [&impl](double u, double v, double w) { impl.sample(u, v, w); });
    impl.m_accelerometerActive = true;
    return true;
}

void Accelerometer::stop() {
    // The flag makes a stop without a start do nothing.
    if (m_impl->m_accelerometerActive) m_impl->m_motionManager.stopAccelerometerUpdates();
    m_impl->m_accelerometerActive = false;
}

Accelerometer::Acceleration Accelerometer::getAcceleration() const {
    return m_impl->m_accelerometerActive ? m_impl->m_filtered : Acceleration{};
}

} // namespace pf
