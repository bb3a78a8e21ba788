#pragma once

#include "io/URI.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nbx::ui {
class ScreenStack;
class ViewController;
} // namespace nbx::ui

namespace nbx::ads {

// What the ad screens ask of the device and of the screen stack, and the reader of ad pages' command
// arguments. Main thread only.
class AdsUtils {
public:
    // The controller that new screens are presented from: the top of the screen stack.
    static ui::ViewController& getRootViewController();
    static ui::ViewController& getCurrentViewController();
    static ui::ViewController* getPresentedViewController(ui::ViewController& controller);
    static void presentViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated);
    static void dismissViewController(ui::ViewController& controller, bool animated);

    // The screen's idiom as the shell set it at launch.
    static bool interfaceIdiomIsIpad();
    // There is no simulator on this platform.
    static bool isSimulator();
    // None for none; a file URL for a text beginning with "/"; otherwise the text parsed.
    static std::optional<io::URI> stringToURL(const std::optional<std::string>& text);
    // The key=value pieces after the first "?", values as they stand (later keys replace earlier
    // ones, pieces without "=" are dropped); none when nothing follows a "?".
    static std::optional<std::map<std::string, std::string>> parseArgsFromURL(const std::string& text);
};

} // namespace nbx::ads
