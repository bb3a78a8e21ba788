#include "PatternDevice.h"
#include "lang/event/EventProcessor.h"
#include "pf/CameraController.h"

#include <gtest/gtest.h>

#include <thread>

namespace pf::test {
namespace {

class Recorder : public CameraListener {
public:
    struct Frame {
        std::vector<uint8_t> data;
        int width, height;
        std::thread::id thread;
    };
    std::vector<Frame> frames;
    std::vector<std::pair<int, std::string>> statuses;

    void onFrame(const uint8_t* data, size_t size, int width, int height) override {
        frames.push_back(
            {std::vector<uint8_t>(data, data + size), width, height, std::this_thread::get_id()});
    }
    void onStatus(int code, const std::string& message) override { statuses.emplace_back(code, message); }
};

class CameraTest : public ::testing::Test {
protected:
    CameraTest() {
        v4l2::setDeviceLister([this] { return devices; });
    }
    ~CameraTest() override {
        controller.reset();
        v4l2::setDeviceLister(nullptr);
        runMain();
    }
    static void runMain() { lang::event::EventProcessor::updateDefault(0); }

    // Lets the device hand out frames and waits until they have reached the main thread's queue.
    void deliver(int count) {
        device->allow(count);
        posted += count;
        ASSERT_TRUE(controller->waitForFramesPosted(posted, 5000));
        runMain();
    }

    std::shared_ptr<PatternDevice> device = std::make_shared<PatternDevice>("front");
    std::vector<std::shared_ptr<v4l2::CaptureDevice>> devices{device};
    Recorder listener;
    std::unique_ptr<CameraController> controller = std::make_unique<CameraController>(&listener);
    int64_t posted = 0;
};

TEST_F(CameraTest, ResolutionsComeFromThePresetTable) {
    EXPECT_FALSE(controller->setImageResolution("800x600"));
    EXPECT_TRUE(controller->getSupportedImageResolutions().empty());
    controller->open(device);
    EXPECT_TRUE(controller->setImageResolution("640x480"));
    EXPECT_FALSE(controller->setImageResolution("640X480"));
    auto sizes = controller->getSupportedImageResolutions();
    std::sort(sizes.begin(), sizes.end(), [](auto& a, auto& b) { return a.width < b.width; });
    EXPECT_EQ(sizes, (std::vector<Camera::Size>{{352, 288}, {640, 480}}));
    // A preset the device cannot take reports status 1.
    EXPECT_TRUE(controller->setImageResolution("1920x1080"));
    controller->drainQueue();
    runMain();
    EXPECT_EQ(listener.statuses,
              (std::vector<std::pair<int, std::string>>{{0, "Camera successfully initialized"},
                                                        {1, "Setting camera resolution failed"}}));
}

TEST_F(CameraTest, AStatusQueuedBeforeCloseIsDropped) {
    controller->open(device);
    controller->drainQueue();
    controller->close();
    runMain();
    EXPECT_TRUE(listener.statuses.empty());
    controller->drainQueue();
    EXPECT_TRUE(device->closed);
}

TEST_F(CameraTest, AnInputThatCannotBeAddedReportsTwoThenThree) {
    device->openable = false;
    controller->open(device);
    controller->drainQueue();
    runMain();
    EXPECT_EQ(listener.statuses, (std::vector<std::pair<int, std::string>>{
                                     {2, "Camera initialization failed, unable to add input"},
                                     {3, "Failed at setting the output"}}));
}

TEST_F(CameraTest, PositionZeroTakesTheFirstDeviceAndTheOthersTheLast) {
    auto back = std::make_shared<PatternDevice>("other");
    devices.push_back(back);
    EXPECT_EQ(CameraController::getCameraDeviceWithPosition(0), device);
    EXPECT_EQ(CameraController::getCameraDeviceWithPosition(1), back);
    EXPECT_EQ(CameraController::getCameraDeviceWithPosition(2), back);
    devices.clear();
    EXPECT_EQ(CameraController::getCameraDeviceWithPosition(0), nullptr);
    for (auto [in, out] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {3, 3}, {4, 4}, {5, 1}, {-1, 1}}) {
        EXPECT_EQ(CameraController::convertDeviceOrientation(in), out) << in;
        EXPECT_EQ(CameraController::convertInterfaceOrientation(in), out) << in;
    }
}

TEST_F(CameraTest, FramesArriveAsNV12OfTheSetSizeOnTheMainThread) {
    controller->open(device);
    controller->setImageResolution("352x288");
    controller->drainQueue();
    deliver(2);
    ASSERT_EQ(listener.frames.size(), 2u);
    const Recorder::Frame& f = listener.frames[1];
    EXPECT_EQ(f.thread, std::this_thread::get_id());
    EXPECT_EQ(f.width, 352);
    EXPECT_EQ(f.height, 288);
    ASSERT_EQ(f.data.size(), 352u * 288 * 3 / 2);
    EXPECT_EQ(f.data[0], 1);           // frame 1 at (0, 0)
    EXPECT_EQ(f.data[352 * 2 + 3], 6); // row 2, column 3
    const size_t uv = 352 * 288;
    EXPECT_EQ(f.data[uv], 64);
    EXPECT_EQ(f.data[uv + 1], 192);
    EXPECT_EQ(f.data[f.data.size() - 2], 64);
    EXPECT_EQ(f.data.back(), 192);
}

TEST_F(CameraTest, BuffersOfAnUnexpectedSizeAreDropped) {
    controller->open(device);
    controller->drainQueue();
    device->allow(3, 3);
    deliver(1);
    ASSERT_EQ(listener.frames.size(), 1u);
    EXPECT_EQ(listener.frames[0].data.size(), 640u * 480 * 3 / 2);
}

TEST_F(CameraTest, AResolutionChangeRestartsARunningSession) {
    controller->open(device);
    controller->drainQueue();
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->getStartCount(), 1);
    controller->setImageResolution("352x288");
    controller->drainQueue();
    EXPECT_EQ(controller->getStartCount(), 2);
    deliver(1);
    ASSERT_EQ(listener.frames.size(), 1u);
    EXPECT_EQ(listener.frames[0].width, 352);
    controller->stopCapture();
    controller->drainQueue();
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(CameraTest, PreviewBoundsAreKeptInPoints) {
    EXPECT_EQ(controller->getPreviewBounds(), (CameraRect{0, 0, 1, 1}));
    controller->setPreviewBounds({20, 40, 640, 480}, 2);
    EXPECT_EQ(controller->getPreviewBounds(), (CameraRect{10, 20, 320, 240}));
}

} // namespace
} // namespace pf::test
