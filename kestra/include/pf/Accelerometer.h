#pragma once

#include "lang/Object.h"

#include <memory>

namespace pf {

// The device's acceleration in g, turned to the orientation the interface is shown in, so that x
// points to the right of the screen as the player holds it. Raw samples are low-pass filtered.
class Accelerometer : public lang::Object {
public:
    struct Acceleration {
        float x = 0;
        float y = 0;
        float z = 0;
    };

    Accelerometer();
    ~Accelerometer() override;
    Accelerometer(const Accelerometer&) = delete;
    Accelerometer& operator=(const Accelerometer&) = delete;

    // Always true.
    bool start();
    void stop();
    // The filtered values while running, (0, 0, 0) while stopped; the filter keeps its state across
    // stop and start.
    Acceleration getAcceleration() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf
