/*
 * Captures I420 frames from video device nodes through libv4l2, and lists the nodes that can do
 * so. A device is opened first, then given a size, then read frame by frame; the calls that need
 * the node return false while it is closed. The listing can be replaced by a function of the
 * program's own, kept behind a mutex.
 */
#include "pf/v4l2/CaptureDevice.h"

#include "lang/Log.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

namespace pf::v4l2 {

namespace {

std::mutex& listerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<std::vector<std::shared_ptr<CaptureDevice>>()>& lister() {
    static std::function<std::vector<std::shared_ptr<CaptureDevice>>()> function;
    return function;
}

// A signal can interrupt the call before it has done anything, so EINTR means try again and not
// failure.
int xioctl(int fd, unsigned long request, void* arg) {
    int result;
    do
        result = v4l2_ioctl(fd, request, arg);
    while (result == -1 && errno == EINTR);
    return result;
}

// Capture through read(): libv4l2 emulates it on streaming drivers and converts to I420 on the way.
class V4L2Device final : public CaptureDevice {
public:
    explicit V4L2Device(std::string path) : m_path(std::move(path)) {}
    ~V4L2Device() override { close(); }

    std::string getName() const override { return m_path; }

    bool open() override {
        if (m_fd >= 0) return true;
        // Non-blocking, so that the wait for a frame is bounded by the timeout given to poll in
        // readFrame.
        m_fd = v4l2_open(m_path.c_str(), O_RDWR | O_NONBLOCK);
        if (m_fd < 0) return false;
        v4l2_capability caps{};
        // A node that cannot capture video is closed again, which leaves the object as if it had
        // not been opened.
        if (xioctl(m_fd, VIDIOC_QUERYCAP, &caps) < 0 || !(caps.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
            close();
            return false;
        }
        return true;
    }

    void close() override {
        if (m_fd >= 0) v4l2_close(m_fd);
        m_fd = -1;
    }

    bool supportsSize(const Camera::Size& size) const override {
        if (m_fd < 0) return false;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<uint32_t>(size.width);
        format.fmt.pix.height = static_cast<uint32_t>(size.height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        // Trying a format leaves the device's settings alone. The driver writes back the nearest
        // size it can do, so only an unchanged size counts as supported.
        if (xioctl(m_fd, VIDIOC_TRY_FMT, &format) < 0) return false;
        return static_cast<int>(format.fmt.pix.width) == size.width &&
               static_cast<int>(format.fmt.pix.height) == size.height;
    }

    bool setSize(const Camera::Size& size) override {
        if (m_fd < 0) return false;
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<uint32_t>(size.width);
        format.fmt.pix.height = static_cast<uint32_t>(size.height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(m_fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420)
            return false;
        // The driver may have adjusted the size, and its answer is what readFrame must use for the
        // buffer.
        m_size = {static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height)};
        return true;
    }

    bool start() override { return m_fd >= 0; }
    void stop() override {}

    bool readFrame(std::vector<uint8_t>& i420, Camera::Size& size, int timeoutMillis) override {
        if (m_fd < 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        // Zero means the timeout ran out and a negative result an error; neither gives a frame.
        if (poll(&p, 1, timeoutMillis) <= 0) return false;
        // I420 has a full luma plane and two quarter-size chroma planes: 640 x 480 takes 460800
        // bytes.
        const size_t expected =
            static_cast<size_t>(m_size.width) * static_cast<size_t>(m_size.height) * 3 / 2;
        i420.resize(expected);
        const ssize_t got = v4l2_read(m_fd, i420.data(), i420.size());
        if (got < 0) return false;
        // A short read shortens the vector, so callers can tell from its size how much arrived.
        i420.resize(static_cast<size_t>(got));
        size = m_size;
        return true;
    }

private:
    std::string m_path;
    int m_fd = -1;
    Camera::Size m_size{640, 480};
};

} // namespace

// Only makes the object; the node is opened by the device's own open.
std::shared_ptr<CaptureDevice> openV4L2Device(const std::string& path) {
    return std::make_shared<V4L2Device>(path);
}

// An empty function brings back the scan of /dev.
void setDeviceLister(std::function<std::vector<std::shared_ptr<CaptureDevice>>()> function) {
    std::lock_guard lock(listerMutex());
    lister() = std::move(function);
}

std::vector<std::shared_ptr<CaptureDevice>> listDevices() {
    {
        std::lock_guard lock(listerMutex());
        // Runs with the mutex held, so the function must not call listDevices or setDeviceLister,
        // which would lock it again.
        if (lister()) return lister()();
    }
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) paths.push_back(entry.path().string());
    }
    // Directory order is unspecified. Sorting makes the result repeatable, though as text: video10
    // comes before video2.
    std::sort(paths.begin(), paths.end());
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    for (const std::string& path : paths) {
        auto device = std::make_shared<V4L2Device>(path);
        // Only nodes that capture video count; the probe closes again.
        if (device->open()) {
            device->close();
            devices.push_back(device);
        }
    }
    return devices;
}

} // namespace pf::v4l2
