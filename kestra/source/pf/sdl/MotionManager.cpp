/*
 * Passes accelerometer readings on to the handlers of the managers that are running. Starting
 * registers a manager and opens the first accelerometer SDL lists; SDL's sensor events then come
 * in through handle, are converted to units of gravity and go to each running manager.
 */
#include "pf/sdl/MotionManager.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pf::sdl {

namespace {

constexpr double STANDARD_GRAVITY = 9.80665;

std::vector<MotionManager*>& running() {
    static std::vector<MotionManager*> managers;
    return managers;
}

std::function<int()>& orientationSource() {
    static std::function<int()> source;
    return source;
}

} // namespace

MotionManager::~MotionManager() {
    stopAccelerometerUpdates();
}

void MotionManager::startAccelerometerUpdates(Handler handler) {
    m_handler = std::move(handler);
    auto& managers = running();
    // Starting again replaces the handler without a second entry, which would deliver each reading
    // twice.
    if (std::find(managers.begin(), managers.end(), this) == managers.end()) managers.push_back(this);
    // Without a sensor the manager stays registered, so it still gets what deliver is called with.
    if (m_sensor || !SDL_WasInit(SDL_INIT_SENSOR)) return;
    for (int i = 0, n = SDL_NumSensors(); i < n; ++i)
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
            m_sensor = SDL_SensorOpen(i);
            break;
        }
}

// May be called when not started, as the destructor does.
void MotionManager::stopAccelerometerUpdates() {
    auto& managers = running();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    m_handler = nullptr;
    if (m_sensor) SDL_SensorClose(static_cast<SDL_Sensor*>(m_sensor));
    m_sensor = nullptr;
}

void MotionManager::deliver(double u, double v, double w) {
    if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(w)) return;
    // A handler may stop its manager; the copy keeps the walk valid.
    const std::vector<MotionManager*> managers = running();
    for (MotionManager* manager : managers)
        if (manager->m_handler) manager->m_handler(u, v, w);
}

bool MotionManager::handle(const SDL_Event& event) {
    if (event.type != SDL_SENSORUPDATE) return false;
    SDL_Sensor* sensor = SDL_SensorFromInstanceID(event.sensor.which);
    // Sensor events of other kinds count as handled, though nothing is delivered.
    if (!sensor || SDL_SensorGetType(sensor) != SDL_SENSOR_ACCEL) return true;
    const std::array<double, 3> g = toDeviceG(event.sensor.data);
    deliver(g[0], g[1], g[2]);
    return true;
}

std::array<double, 3> MotionManager::toDeviceG(const float data[3]) {
    // SDL reports metres per second squared; an axis reading 9.80665 becomes -1.
    return {-data[0] / STANDARD_GRAVITY, -data[1] / STANDARD_GRAVITY, -data[2] / STANDARD_GRAVITY};
}

void MotionManager::setStatusBarOrientationSource(std::function<int()> source) {
    orientationSource() = std::move(source);
}

int MotionManager::getStatusBarOrientation() {
    const auto& source = orientationSource();
    return source ? source() : 1;
}

} // namespace pf::sdl
