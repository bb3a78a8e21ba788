#pragma once

#include "framework/Host.h"
#include "framework/LaunchOptions.h"
#include "lang/Exception.h"

#include <optional>
#include <string>
#include <vector>

namespace framework {

KESTRA_EXCEPTION(UsageError, lang::Exception);

// The program's command line.
struct Options {
    bool help = false;
    bool headless = false;
    // Frames to run; unset runs until the program is quit (60 headless).
    std::optional<int> frames;
    std::string capturePath;
    std::string bundleRoot;
    std::string scriptPath;
    std::string openURL;
    // A device orientation 1 to 4, delivered once launch is done.
    std::optional<int> orientation;
    // The screen in portrait pixels, and its pixels per point.
    PixelSize screen{320, 480};
    float scale = 1;
    Idiom idiom = Idiom::PHONE;
    LaunchOptions launch;

    // Throws UsageError naming what is wrong.
    static Options parse(const std::vector<std::string>& args);
    static const char* usage();
};

} // namespace framework
