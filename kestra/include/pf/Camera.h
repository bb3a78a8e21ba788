#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

namespace Camera {
struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};
} // namespace Camera

// Receives the camera's frames (NV12: a Y plane, then interleaved Cb/Cr) and status reports on the
// main thread. Status codes: 0 initialised, 1 error, 2 input not added, 3 output not set.
class CameraListener {
public:
    virtual ~CameraListener() = default;
    virtual void onFrame(const uint8_t* data, size_t size, int width, int height) = 0;
    // Not called by the controller.
    virtual void onBuffer() {}
    virtual void onStatus(int code, const std::string& message) = 0;

protected:
    std::vector<uint8_t> m_buffer;
};

} // namespace pf
