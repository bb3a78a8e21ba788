#pragma once

#include "pf/v4l2/CaptureDevice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace pf::test {

// A capture device that paints a pattern: Y = (x + y + frame) & 255, Cb = 64, Cr = 192. It hands out
// only as many frames as the test allows, so nothing depends on timing.
class PatternDevice : public v4l2::CaptureDevice {
public:
    explicit PatternDevice(std::string name, std::set<std::pair<int, int>> sizes = {{352, 288}, {640, 480}})
        : m_name(std::move(name)), m_sizes(std::move(sizes)) {}

    std::string getName() const override { return m_name; }
    bool open() override { return openable; }
    void close() override { closed = true; }
    bool supportsSize(const Camera::Size& size) const override {
        return m_sizes.count({size.width, size.height});
    }
    bool setSize(const Camera::Size& size) override {
        if (!supportsSize(size)) return false;
        m_size = size;
        return true;
    }
    bool start() override { return true; }
    void stop() override {}

    bool readFrame(std::vector<uint8_t>& i420, Camera::Size& size, int timeoutMillis) override {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [&] { return m_allowed > 0; }))
            return false;
        --m_allowed;
        const size_t y = static_cast<size_t>(m_size.width) * static_cast<size_t>(m_size.height);
        i420.assign(y + y / 2, 0);
        for (int row = 0; row < m_size.height; ++row)
            for (int col = 0; col < m_size.width; ++col)
                i420[static_cast<size_t>(row * m_size.width + col)] =
                    static_cast<uint8_t>(flatLuma >= 0 ? flatLuma : row + col + m_frame);
        std::fill(i420.begin() + static_cast<std::ptrdiff_t>(y),
                  i420.begin() + static_cast<std::ptrdiff_t>(y + y / 4), 64);
        std::fill(i420.begin() + static_cast<std::ptrdiff_t>(y + y / 4), i420.end(), 192);
        if (shortBuffers > 0) {
            --shortBuffers;
            i420.resize(i420.size() - 7);
        }
        ++m_frame;
        size = m_size;
        return true;
    }

    void allow(int frames, int shortOnes = 0) {
        std::lock_guard lock(m_mutex);
        shortBuffers += shortOnes;
        m_allowed += frames;
        m_cv.notify_all();
    }

    bool openable = true;
    // A luma value for the whole picture instead of the ramp; -1 for the ramp.
    int flatLuma = -1;
    bool closed = false;
    // The next this many frames come short by a few bytes.
    int shortBuffers = 0;

private:
    std::string m_name;
    std::set<std::pair<int, int>> m_sizes;
    Camera::Size m_size{640, 480};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_allowed = 0;
    int m_frame = 0;
};

} // namespace pf::test
