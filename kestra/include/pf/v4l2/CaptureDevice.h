#pragma once

#include "pf/Camera.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf::v4l2 {

// A video capture device delivering I420 pictures: a V4L2 node through libv4l2, or a stand-in.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual std::string getName() const = 0;
    // Opens the device for capture; false when it cannot be used.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Whether the device can capture pictures of this size.
    virtual bool supportsSize(const Camera::Size& size) const = 0;
    virtual bool setSize(const Camera::Size& size) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Waits up to timeoutMillis for the next picture; its I420 bytes and the size it was taken at.
    virtual bool readFrame(std::vector<uint8_t>& i420, Camera::Size& size, int timeoutMillis) = 0;
};

// The V4L2 capture nodes of the system ("/dev/video*"), or what a test installed in their place.
std::vector<std::shared_ptr<CaptureDevice>> listDevices();
void setDeviceLister(std::function<std::vector<std::shared_ptr<CaptureDevice>>()> lister);

// A V4L2 node opened through libv4l2, which converts the driver's formats to I420.
std::shared_ptr<CaptureDevice> openV4L2Device(const std::string& path);

} // namespace pf::v4l2
