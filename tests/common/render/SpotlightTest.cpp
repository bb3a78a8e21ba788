/*
 * Checks the moving spots and the vignette against a recording context, without a real graphics
 * device. Spots are added and placed by index, then update moves the active ones with random
 * accelerations and parks the rest off screen. Many checks call update with a time step of 0,
 * which picks new accelerations but leaves positions and velocities alone, so one effect can be
 * seen by itself. Both effects choose their shader at construction from the context's platform and
 * stay idle where there is none.
 */
#include "render/Spotlight.h"
#include "render/Vignette.h"

#include "CompositeContext.h"
#include "math/Random.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using render::test::CompositeContext;

class SpotlightTest : public ::testing::Test {
protected:
    lang::Ptr<CompositeContext> context{new CompositeContext};
    // The fixed seed makes the accelerations repeat from run to run. The spotlight gets a raw
    // pointer, so this member is declared first and destroyed after it.
    std::unique_ptr<math::Random> random = std::make_unique<math::Random>(7);
    lang::Ptr<Spotlight> spotlight{new Spotlight(context.ptr(), random.get())};
};

TEST_F(SpotlightTest, SpotsGrowToFiveAndOnlyActiveOnesMove) {
    EXPECT_EQ(context->shaders.count("/composite-spotlight"), 1u);
    EXPECT_NE(spotlight->getEffect(), nullptr);
    // Enabling six times: one spot at creation, then a spot added and the last one placed.
    for (int i = 1; i < 6; ++i) {
        // The count goes from 1 to 5 in four rounds. In the fifth round addSpot has no room and
        // changes nothing, so index 4 is placed again, now at 5.
        spotlight->addSpot();
        spotlight->setSpotPosition(spotlight->getSpotCount() - 1, float(i), float(i));
    }
    EXPECT_EQ(spotlight->getSpotCount(), 5);
    EXPECT_EQ(spotlight->getSpot(4).position[0], 5);

    // Indices just below, just above and far beyond the valid range 0 to 4 are ignored.
    for (int index : {-1, 5, 99})
        spotlight->setSpotPosition(index, 77, 77);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(spotlight->getSpot(i).position[0], 77);
}

TEST_F(SpotlightTest, UpdatesParkInactiveSpotsAndPushSpotsBackInside) {
    // The limits start as the screen.
    EXPECT_EQ(spotlight->getLimits()[0], 0);
    EXPECT_EQ(spotlight->getLimits()[1], 100);
    EXPECT_EQ(spotlight->getLimits()[2], 100);
    EXPECT_EQ(spotlight->getLimits()[3], 0);
    spotlight->addSpot();
    spotlight->setSpotPosition(1, 50, 50);
    // The first active spot skips the update after a move; the second moves.
    spotlight->update(0);
    EXPECT_EQ(spotlight->getSpot(0).acceleration[0], 0);
    EXPECT_NE(spotlight->getSpot(1).acceleration[0], 0);
    // Spots 2 to 4 were not added, so the update parks them at (-10, 0), left of the screen.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(spotlight->getSpot(i).position[0], -10);
        EXPECT_EQ(spotlight->getSpot(i).position[1], 0);
    }
    // dt 0: no position or velocity changes, new accelerations in [-2, 2).
    const Spotlight::Spot before = spotlight->getSpot(1);
    spotlight->update(0);
    // This is a reference to the live spot, while the copy above holds the values from ahead of
    // the update.
    const Spotlight::Spot& after = spotlight->getSpot(1);
    EXPECT_EQ(after.position[0], before.position[0]);
    EXPECT_EQ(after.velocity[0], before.velocity[0]);
    EXPECT_NE(after.acceleration[0], before.acceleration[0]);
    EXPECT_GE(after.acceleration[0], -2);
    EXPECT_LT(after.acceleration[0], 2);

    // A spot beyond the upper x limit and moving out is pushed back with [-4, 0).
    spotlight->setLimits(0, 10, 10, 0);
    spotlight->setSpotPosition(0, 20, 5);
    // Spot 0 has just been moved, so this call uses up the update it skips, and the loop starts
    // with ones that count.
    spotlight->update(0);
    for (int step = 0; step < 50; ++step) {
        spotlight->update(0.5f);
        const Spotlight::Spot& s = spotlight->getSpot(0);
        // The push back applies to a spot that is outside and still moving away. The extra update
        // with dt 0 keeps this position and velocity, so the condition still holds when the new
        // acceleration is chosen.
        if (s.position[0] > 10 && s.velocity[0] > 0) {
            spotlight->update(0);
            EXPECT_LT(spotlight->getSpot(0).acceleration[0], 0);
            EXPECT_GE(spotlight->getSpot(0).acceleration[0], -4);
        }
    }
}

TEST_F(SpotlightTest, DimBelowTheThresholdIsZero) {
    // Just under the limit, 0.04 reads back as 0, while 0.05 is kept unchanged.
    spotlight->setDim(0.04f);
    EXPECT_EQ(spotlight->getDim(), 0);
    spotlight->setDim(0.05f);
    EXPECT_EQ(spotlight->getDim(), 0.05f);
}

TEST(ScreenEffectsTest, OnlyProgrammableBackEndsGetEffects) {
    for (auto kind : {gr::Context::GLES1, gr::Context::GL1, gr::Context::DX11}) {
        lang::Ptr<CompositeContext> context(new CompositeContext);
        // The platform has to be set before the effects are created, as their constructors decide
        // by it whether to load a shader.
        context->platform = kind;
        lang::Ptr<Spotlight> spotlight(new Spotlight(context.ptr()));
        lang::Ptr<Vignette> vignette(new Vignette(context.ptr()));
        EXPECT_EQ(spotlight->getEffect(), nullptr);
        EXPECT_EQ(vignette->getEffect(), nullptr);
        // Even an enabled vignette must leave the draw list empty when it has no effect, and
        // update must cope as well.
        vignette->setEnabled(true);
        vignette->draw();
        spotlight->update(1);
        EXPECT_TRUE(context->draws.empty());
    }
}

TEST(ScreenEffectsTest, TheVignetteDrawsTwoTrianglesOverTheScreenWhenEnabled) {
    lang::Ptr<CompositeContext> context(new CompositeContext);
    lang::Ptr<Vignette> vignette(new Vignette(context.ptr()));
    // A new vignette starts disabled, so this draw records nothing.
    vignette->draw();
    EXPECT_TRUE(context->draws.empty());
    vignette->setEnabled(true);
    vignette->draw();
    ASSERT_EQ(context->draws.size(), 1u);
    EXPECT_EQ(context->draws[0].vertexCount, 6u);
    // The corners are given from -100 to 100 and not in clip space; the matrix checked below is
    // passed to the effect along with them.
    EXPECT_EQ(context->draws[0].positions[0], -100);
    EXPECT_EQ(context->draws[0].positions[4 * 5 + 1], 100);
    EXPECT_TRUE(context->shaders.begin()->second->matrices.count("TOTALTM"));
}

} // namespace
