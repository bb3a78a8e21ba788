#pragma once

#include <array>
#include <functional>

union SDL_Event;

namespace pf::sdl {

// Accelerometer samples from SDL's sensors, delivered on the thread of the front end's event loop.
// Values are in g on the device's axes, with a device lying face up reading z = -1.
class MotionManager {
public:
    using Handler = std::function<void(double u, double v, double w)>;

    MotionManager() = default;
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    // There is no fused device motion here.
    bool isDeviceMotionAvailable() const { return false; }
    void setAccelerometerUpdateInterval(double seconds) { m_interval = seconds; }
    double getAccelerometerUpdateInterval() const { return m_interval; }
    // Opens the first accelerometer SDL knows (when its sensors run) and hands every sample to handler.
    void startAccelerometerUpdates(Handler handler);
    void stopAccelerometerUpdates();
    bool isAccelerometerActive() const { return static_cast<bool>(m_handler); }

    // A sample for every running manager (what the sensor events and tests inject).
    static void deliver(double u, double v, double w);
    // SDL's sensor update of an accelerometer (m/s², SDL's signs); answers whether it was one.
    static bool handle(const SDL_Event& event);
    // SDL's accelerometer reads the push that holds the device up, in m/s²; the samples read gravity's
    // pull in g.
    static std::array<double, 3> toDeviceG(const float data[3]);

    // The status-bar orientation, 1 to 4 as the platform numbers it; 1 until a source is set.
    static void setStatusBarOrientationSource(std::function<int()> source);
    static int getStatusBarOrientation();

private:
    Handler m_handler;
    double m_interval = 0;
    void* m_sensor = nullptr;
};

} // namespace pf::sdl
