/*
 * Checks how accelerometer readings follow from delivered motion samples. The fixture supplies the
 * status bar orientation, MotionManager::deliver pushes samples in, and getAcceleration gives the
 * filtered result. The expected values rest on one rule: a filter step keeps 0.8 of the old
 * reading and adds 0.2 of the sample, turned to the orientation. The last test covers the
 * conversion of raw SDL readings to g.
 */
#include "pf/Accelerometer.h"
#include "pf/sdl/MotionManager.h"

#include <gtest/gtest.h>

#include <limits>

namespace pf {
namespace {

using sdl::MotionManager;

class AccelerometerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MotionManager::setStatusBarOrientationSource([this] { return orientation; });
    }
    // The source reads a member of this fixture, so it has to be gone before the fixture is.
    void TearDown() override { MotionManager::setStatusBarOrientationSource(nullptr); }

    static void expectAcceleration(const Accelerometer& a, float x, float y, float z) {
        const Accelerometer::Acceleration value = a.getAcceleration();
        EXPECT_FLOAT_EQ(value.x, x);
        EXPECT_FLOAT_EQ(value.y, y);
        EXPECT_FLOAT_EQ(value.z, z);
    }

    int orientation = 1;
};

TEST_F(AccelerometerTest, ReadsZeroBeforeStartAndAFifthOfTheFirstSample) {
    Accelerometer accelerometer;
    MotionManager::deliver(1, 2, 3);
    expectAcceleration(accelerometer, 0, 0, 0);
    EXPECT_TRUE(accelerometer.start());
    MotionManager::deliver(0.5, -1, 0.25);
    expectAcceleration(accelerometer, 0.1f, -0.2f, -0.05f);
    MotionManager::deliver(0.5, -1, 0.25);
    // Second step: 0.8 * 0.1 + 0.2 * 0.5 = 0.18 for x. The z axis is negated, so 0.25 gives -0.05
    // and then -0.09.
    expectAcceleration(accelerometer, 0.18f, -0.36f, -0.09f);
    accelerometer.stop();
}

TEST_F(AccelerometerTest, TurnsSamplesToTheStatusBarOrientation) {
    struct Row {
        int orientation;
        float x, y, z;
    };
    // (u, v, w) = (1, 2, 3); each reading is a fifth of the turned sample.
    const Row rows[] = {{1, 1, 2, -3}, {2, -1, -2, -3}, {3, -2, 1, -3}, {4, 2, -1, -3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.orientation);
        orientation = row.orientation;
        // A new accelerometer for each row starts with its filter at zero; a shared one would
        // carry over the previous row's reading.
        Accelerometer accelerometer;
        accelerometer.start();
        MotionManager::deliver(1, 2, 3);
        expectAcceleration(accelerometer, row.x * 0.2f, row.y * 0.2f, row.z * 0.2f);
    }
}

TEST_F(AccelerometerTest, FaceUpAndFaceDownKeepThePreviousSample) {
    Accelerometer accelerometer;
    accelerometer.start();
    MotionManager::deliver(1, 0, 0);
    for (int faceUpOrDown : {5, 6, 0}) {
        orientation = faceUpOrDown;
        // The values 9 must not show up, yet the filter still steps towards the last accepted
        // sample.
        MotionManager::deliver(0, 9, 9);
    }
    // Four filter steps towards (1, 0, 0): 1 - 0.8^4.
    expectAcceleration(accelerometer, 1 - 0.4096f, 0, 0);
}

TEST_F(AccelerometerTest, TheFilterKeepsItsStateAcrossStopAndStart) {
    Accelerometer accelerometer;
    accelerometer.start();
    MotionManager::deliver(1, 1, 1);
    accelerometer.stop();
    expectAcceleration(accelerometer, 0, 0, 0);
    // Samples while stopped reach nothing.
    MotionManager::deliver(5, 5, 5);
    accelerometer.stop();
    accelerometer.start();
    accelerometer.start();
    MotionManager::deliver(1, 1, 1);
    // 0.8 * 0.2 + 0.2 = 0.36, so the 0.2 from before the stop survived. If the doubled start made
    // the sample count twice, this would read 0.488.
    expectAcceleration(accelerometer, 0.36f, 0.36f, -0.36f);
}

TEST_F(AccelerometerTest, NonFiniteSamplesAreDropped) {
    Accelerometer accelerometer;
    accelerometer.start();
    MotionManager::deliver(1, 1, 1);
    MotionManager::deliver(std::numeric_limits<double>::quiet_NaN(), 0, 0);
    MotionManager::deliver(0, std::numeric_limits<double>::infinity(), 0);
    // Unlike face-up samples, dropped ones take no filter step: the reading stays at 0.2.
    expectAcceleration(accelerometer, 0.2f, 0.2f, -0.2f);
}

TEST(MotionManagerTest, SdlSamplesBecomeGWithGravitysSign) {
    const float faceUp[3] = {0, 0, 9.80665f};
    const auto g = MotionManager::toDeviceG(faceUp);
    EXPECT_DOUBLE_EQ(g[0], 0);
    EXPECT_NEAR(g[2], -1, 1e-6);
    const float upright[3] = {0, 9.80665f, 0};
    EXPECT_NEAR(MotionManager::toDeviceG(upright)[1], -1, 1e-6);
}

} // namespace
} // namespace pf
