#include "kestra/io/TempRoots.h"

#include "audio/AudioOutput.h"
#include "audio/openal/AudioSession.h"
#include "lang/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// This program offers OpenAL Soft no driver at all, so no device opens.
const bool noDriver = [] { return setenv("ALSOFT_DRIVERS", "none-at-all", 1) == 0; }();

} // namespace

TEST(NoDevice, OutputIsRefusedAndForgotten) {
    ASSERT_TRUE(noDriver);
    EXPECT_EQ(thrownText<lang::Exception>([] {
                  audio::AudioOutput output({2, 16, 44100});
              }),
              "Failed to open OpenAL device.");
    // The refused output is not among the outputs that an interruption stops and starts.
    audio::openal::AudioSession::shared().beginInterruption();
    audio::openal::AudioSession::shared().endInterruption();
    EXPECT_EQ(audio::openal::AudioSession::shared().getCategory(),
              audio::openal::AudioSession::CATEGORY_AMBIENT);
}
