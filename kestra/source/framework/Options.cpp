/*
 * Turns the command line into an Options value and throws UsageError at the first argument it
 * cannot use. parse walks the arguments once, taking the value of an option from the argument
 * after it, and small converters check the form and range of that text before it is stored. Rules
 * that concern several options together are checked after the walk, so the order on the command
 * line does not matter for them.
 */
#include "framework/Options.h"

#include "util/JSON.h"

#include <charconv>
#include <cmath>

namespace framework {

namespace {

int toInt(const std::string& option, const std::string& text, int min, int max) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so "12px" reads 12 and is refused
    // because ptr is not at the end. Empty text, a leading space or plus sign, and numbers too
    // large for int come back as an error.
    if (error != std::errc() || ptr != end || value < min || value > max)
        throw UsageError(
            lang::Format("{0} needs a whole number from {1} to {2}, not \"{3}\"", option, min, max, text));
    return value;
}

float toScale(const std::string& text) {
    float value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    // from_chars also reads "nan", which would slip through both range comparisons, as a
    // comparison with it is false; isfinite catches it.
    if (error != std::errc() || ptr != end || !std::isfinite(value) || value < 0.25f || value > 8)
        throw UsageError(lang::Format("--scale needs a number from 0.25 to 8, not \"{0}\"", text));
    return value;
}

PixelSize toScreen(const std::string& text) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        throw UsageError(lang::Format("--screen needs WIDTHxHEIGHT, not \"{0}\"", text));
    // The text is cut at the first x: "320x480" gives 320 and 480, while "320x480x2" leaves
    // "480x2" as the height, which toInt refuses.
    return {toInt("--screen", text.substr(0, x), 1, 16384), toInt("--screen", text.substr(x + 1), 1, 16384)};
}

std::string toJSONObject(const std::string& option, const std::string& text) {
    try {
        // The parse serves as a check and the original text is returned. Valid JSON of another
        // type, such as [1], falls through to the same error as text that does not parse.
        if (util::JSON::parse(text).getType() == util::JSON::Object) return text;
    } catch (const util::JSON::ParseError&) {
    }
    throw UsageError(lang::Format("{0} needs a JSON object, not \"{1}\"", option, text));
}

} // namespace

const char* Options::usage() {
    return "usage: kestra_demo [options]\n"
           "  --headless            run without a window on a headless GL context\n"
           "  --frames N            run N frames, then quit\n"
           "  --capture FILE        write the last frame to FILE (.png), headless only\n"
           "  --script FILE         JSON-lines event script, headless only\n"
           "  --bundle DIR          the game's data folder (default: data/ beside the program)\n"
           "  --open-url URL        open URL once launched\n"
           "  --orientation N       device orientation 1 to 4 once launched\n"
           "  --screen WxH          portrait screen size in pixels (default 320x480)\n"
           "  --scale S             pixels per point (default 1)\n"
           "  --idiom phone|pad     the device kind the game sees (default phone)\n"
           "  --launch-location     launched for a location event\n"
           "  --launch-local-notification NAME   launched from the local notification NAME\n"
           "  --launch-remote-notification JSON  launched from a remote notification (a JSON object)\n"
           "  --help                show this text\n";
}

Options Options::parse(const std::vector<std::string>& args) {
    // Options not named keep the defaults of this object, and one given twice keeps its last
    // value. --help sets a flag without ending the walk, so a bad argument after it still throws.
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        // arg stays bound to the option's own name while value() moves i on to the next argument,
        // so error messages name the option. That next argument is taken as it stands, even if it
        // begins with dashes.
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(lang::Format("{0} needs a value", arg));
            return args[++i];
        };
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--headless")
            options.headless = true;
        else if (arg == "--frames")
            options.frames = toInt(arg, value(), 0, 100000000);
        else if (arg == "--capture")
            options.capturePath = value();
        else if (arg == "--script")
            options.scriptPath = value();
        else if (arg == "--bundle")
            options.bundleRoot = value();
        else if (arg == "--open-url")
            options.openURL = value();
        else if (arg == "--orientation")
            options.orientation = toInt(arg, value(), 1, 4);
        else if (arg == "--launch-location")
            options.launch.location = true;
        else if (arg == "--launch-local-notification")
            options.launch.localNotification = value();
        else if (arg == "--launch-remote-notification")
            options.launch.remoteNotification = toJSONObject(arg, value());
        else if (arg == "--screen")
            options.screen = toScreen(value());
        else if (arg == "--scale")
            options.scale = toScale(value());
        else if (arg == "--idiom") {
            // The comparison is exact, so "Phone" is refused.
            const std::string& idiom = value();
            if (idiom == "phone")
                options.idiom = Idiom::PHONE;
            else if (idiom == "pad")
                options.idiom = Idiom::PAD;
            else
                throw UsageError(lang::Format("--idiom is phone or pad, not \"{0}\"", idiom));
        } else
            throw UsageError(lang::Format("unknown option \"{0}\"", arg));
    }
    // Tested after the loop, so "--capture a.png --headless" is as good as the other order.
    if (!options.headless && (!options.capturePath.empty() || !options.scriptPath.empty()))
        throw UsageError("--capture and --script need --headless");
    return options;
}

} // namespace framework
