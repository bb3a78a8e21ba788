/*
 * Runs a CameraController against a PatternDevice whose buffers and failures the test controls,
 * and checks resolutions, statuses, NV12 frames and the preview. Two queues lie between a call and
 * its result: drainQueue lets the controller's own work finish, then runMain hands the waiting
 * results to the Recorder on the test's thread. A test that skips either step looks at the
 * listener too early. The preview test also needs a current GL context for as long as its
 * controller lives.
 */
#include "PatternDevice.h"
#include "framework/Overlay.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Dispatch.h"
#include "img/ImageWriter.h"
#include "io/FileOutputStream.h"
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
        // Copies the bytes, so the record does not depend on the buffer after the call, and notes
        // the calling thread for a later check.
        frames.push_back(
            {std::vector<uint8_t>(data, data + size), width, height, std::this_thread::get_id()});
    }
    void onStatus(int code, const std::string& message) override { statuses.emplace_back(code, message); }
};

class CameraTest : public ::testing::Test {
protected:
    CameraTest() {
        // The lambda returns a copy of devices as they stand at each call, so a test may change
        // the list after construction.
        v4l2::setDeviceLister([this] { return devices; });
    }
    ~CameraTest() override {
        // The controller goes first, while the listener it points to still exists. The lister
        // captures this and must be removed too. The last runMain empties the main queue so that
        // nothing is left for the next test.
        controller.reset();
        v4l2::setDeviceLister(nullptr);
        runMain();
    }
    static void runMain() { lang::event::EventProcessor::updateDefault(0); }

    // Lets the device hand out frames and waits until they have reached the main thread's queue.
    void deliver(int count) {
        // The wait is for a running total: deliver(2) followed by deliver(1) waits for 2 and then
        // for 3. A failed ASSERT leaves only this function, not the test that called it, so tests
        // check the number of frames themselves.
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
    // Without an open device even a resolution is refused, and the list of sizes is empty.
    EXPECT_FALSE(controller->setImageResolution("800x600"));
    EXPECT_TRUE(controller->getSupportedImageResolutions().empty());
    controller->open(device);
    EXPECT_TRUE(controller->setImageResolution("640x480"));
    // Preset names are case-sensitive, so a capital X finds nothing.
    EXPECT_FALSE(controller->setImageResolution("640X480"));
    auto sizes = controller->getSupportedImageResolutions();
    // Sorting by width keeps the check independent of the order in which sizes are listed.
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
    // The success status is already waiting for the main thread at this point, and close has to
    // keep runMain from delivering it. The second drain lets the close reach the device before
    // closed is read.
    controller->close();
    runMain();
    EXPECT_TRUE(listener.statuses.empty());
    controller->drainQueue();
    EXPECT_TRUE(device->closed);
}

TEST_F(CameraTest, AnInputThatCannotBeAddedReportsTwoThenThree) {
    // One failed open gives two statuses, and their order is part of the check.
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
    // 1, 3 and 4 map to themselves, while 0, 5 and -1 fall back to 1. Both converters must agree
    // on each pair.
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
    // NV12 has one luma byte per pixel and half as many chroma bytes: 352 * 288 = 101376, plus
    // 50688, makes 152064.
    ASSERT_EQ(f.data.size(), 352u * 288 * 3 / 2);
    EXPECT_EQ(f.data[0], 1);           // frame 1 at (0, 0)
    // The expected 6 is frame 1 + row 2 + column 3. A wrong row stride would give another value.
    EXPECT_EQ(f.data[352 * 2 + 3], 6); // row 2, column 3
    // Interleaved Cb and Cr pairs start right after the luma. Checking the first and the last pair
    // covers both ends of the plane.
    const size_t uv = 352 * 288;
    EXPECT_EQ(f.data[uv], 64);
    EXPECT_EQ(f.data[uv + 1], 192);
    EXPECT_EQ(f.data[f.data.size() - 2], 64);
    EXPECT_EQ(f.data.back(), 192);
}

TEST_F(CameraTest, BuffersOfAnUnexpectedSizeAreDropped) {
    controller->open(device);
    controller->drainQueue();
    // These buffers are asked of the device directly and are not added to posted, so deliver waits
    // for the single good frame after them.
    device->allow(3, 3);
    deliver(1);
    ASSERT_EQ(listener.frames.size(), 1u);
    // No resolution was set, so this is also the default size: 640 x 480 gives 460800 bytes.
    EXPECT_EQ(listener.frames[0].data.size(), 640u * 480 * 3 / 2);
}

TEST_F(CameraTest, AResolutionChangeRestartsARunningSession) {
    controller->open(device);
    controller->drainQueue();
    EXPECT_TRUE(controller->isRunning());
    // The start count makes the restart visible: isRunning alone would be true before and after
    // the change.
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

TEST_F(CameraTest, ThePreviewShowsTheFrameInRGBAtItsBounds) {
    auto maker = gr::egl::ContextMaker::makeHeadless(64, 48);
    gr::gles2::gl().ClearColor(0, 0, 0, 1);
    gr::gles2::gl().Clear(GL_COLOR_BUFFER_BIT);
    // Flat luma gives the whole picture one colour, so any pixel inside the bounds can stand for
    // it.
    device->flatLuma = 128;
    controller->setPreviewBounds({0, 0, 32, 24}, 2); // 16 x 12 points: the upper left quarter
    controller->open(device);
    controller->setImageResolution("352x288");
    controller->drainQueue();
    deliver(1);
    framework::Overlay::drawAll(64, 48, 2);
    auto pixel = [](int x, int y) {
        uint8_t rgba[4] = {};
        // GL counts rows from the bottom: y = 10 from the top reads row 37 of 48.
        gr::gles2::gl().ReadPixels(x, 47 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return std::array<int, 3>{rgba[0], rgba[1], rgba[2]};
    };
    {
        // Saves the picture as a PNG to look at; no expectation depends on it. Rows are flipped
        // here as well, so i = 0 reads GL row 47.
        std::vector<uint32_t> argb(64 * 48);
        std::vector<uint8_t> rgba(64 * 48 * 4);
        gr::gles2::gl().ReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (size_t i = 0; i < argb.size(); ++i) {
            const size_t row = 47 - i / 64, col = i % 64, at = (row * 64 + col) * 4;
            argb[i] = 0xff000000u | uint32_t(rgba[at]) << 16 | uint32_t(rgba[at + 1]) << 8 | rgba[at + 2];
        }
        io::FileOutputStream out(::testing::TempDir() + "camera-preview.png");
        img::ImageWriter::write(out, io::FILEFORMAT_PNG, argb.data(), 64, 48, SurfaceFormat::A8R8G8B8);
    }
    // Y 128, Cb 64, Cr 192 in video range.
    const std::array<int, 3> inside = pixel(10, 10), outside = pixel(50, 40);
    // With BT.601 factors, luma gives 1.164 * (128 - 16) = 130.4. Red adds 1.596 * 64 and gets
    // 232.5, green comes to 103.5, and blue loses 2.017 * 64 and ends at 1.3. The tolerance of 4
    // leaves room for rounding.
    EXPECT_NEAR(inside[0], 232, 4);
    EXPECT_NEAR(inside[1], 103, 4);
    EXPECT_NEAR(inside[2], 1, 4);
    EXPECT_EQ(outside, (std::array<int, 3>{0, 0, 0}));
    // The context is a local and dies before the fixture's destructor runs, so the controller has
    // to go while the context still exists.
    controller.reset();
}

TEST_F(CameraTest, PreviewBoundsAreKeptInPoints) {
    EXPECT_EQ(controller->getPreviewBounds(), (CameraRect{0, 0, 1, 1}));
    controller->setPreviewBounds({20, 40, 640, 480}, 2);
    // Each value is divided by the scale of 2 on the way in, so pixel 20 becomes point 10.
    EXPECT_EQ(controller->getPreviewBounds(), (CameraRect{10, 20, 320, 240}));
}

} // namespace
} // namespace pf::test
