/*
 * Small helpers for the ad code: finding, presenting and dismissing view controllers on the main
 * screen stack, device checks, and turning text into addresses and query arguments.
 */
#include "veltra/ads/linux/AdsUtils.h"

#include "veltra/ui/Screen.h"
#include "veltra/ui/ScreenStack.h"

namespace nbx::ads {

ui::ViewController& AdsUtils::getRootViewController() {
    return ui::ScreenStack::main().root();
}

// Follows the chain of presented controllers from the root to the last one, which presents nothing
// itself. presentViewController starts there, so new screens go on top of those already up.
ui::ViewController& AdsUtils::getCurrentViewController() {
    ui::ViewController* top = &getRootViewController();
    while (ui::ViewController* presented = top->presentedViewController()) top = presented;
    return *top;
}

ui::ViewController* AdsUtils::getPresentedViewController(ui::ViewController& controller) {
    return controller.presentedViewController();
}

void AdsUtils::presentViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated) {
    ui::ScreenStack::main().present(getCurrentViewController(), controller, animated);
}

void AdsUtils::dismissViewController(ui::ViewController& controller, bool animated) {
    ui::ScreenStack::main().dismiss(controller, animated);
}

bool AdsUtils::interfaceIdiomIsIpad() {
    return ui::Screen::main().isPad();
}

bool AdsUtils::isSimulator() {
    return false;
}

std::optional<io::URI> AdsUtils::stringToURL(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (!text->empty() && text->front() == '/') return io::URI("file://" + *text);
    return io::URI(*text);
}

// Returns nullopt when there is no question mark or nothing follows it. Values stay
// percent-encoded, so callers must decode them.
std::optional<std::map<std::string, std::string>> AdsUtils::parseArgsFromURL(const std::string& text) {
    const size_t query = text.find('?');
    if (query == std::string::npos || query + 1 == text.size()) return std::nullopt;
    std::map<std::string, std::string> args;
    size_t start = query + 1;
    for (;;) {
        const size_t end = text.find('&', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t equals = piece.find('=');
        // Pieces without an equals sign are dropped, and a repeated name keeps its last value:
        // p?a=1&b&a=2 gives only a=2. Only the first equals sign splits, so a value may contain
        // more.
        if (equals != std::string::npos) args[piece.substr(0, equals)] = piece.substr(equals + 1);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

} // namespace nbx::ads
