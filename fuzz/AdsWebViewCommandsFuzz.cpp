#include "FuzzSupport.h"
#include "SilentPage.h"
#include "lang/event/EventProcessor.h"
#include "pf/WebView.h"
#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ui/ScreenStack.h"

#include <memory>

// What an ad page sends as "js-call:" commands, with either standard, inline or full screen: every
// command is refused as a navigation and acted on or ignored, with frames and taps between them.
namespace {

struct Silent : nbx::ads::BRWWebViewControllerDelegate {
    void onWebViewPageLoaded(bool) override {}
    void onWebViewLinkClicked(const std::string&) override {}
    void onVeltraTrackEvent(const std::string&, const std::string&) override {}
    void onVideoEnded(const std::string&, double) override {}
    void onVideoStarted() override {}
    void onWebViewExpanded() override {}
    void onWebViewCollapsed() override {}
    void onWebViewHidden() override {}
};

} // namespace

// The input: one byte of flags (bit 0 MRAID, bit 1 inline, bit 2 UI properties from the first
// piece), then commands split at 0x01.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once, before the first controller is made, so that no controller asks for a page
    // without this factory.
    static const bool installed = [] {
        pf::WebView::setPageFactory(
            [](float, float, float, float, bool) { return std::make_unique<fuzz::SilentPage>(); });
        return true;
    }();
    (void)installed;
    // Without a first byte there are no flags, and size - 1 would wrap to a huge length.
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::vector<std::string_view> pieces = fuzz::split(data + 1, size - 1, '\x01', 64);
    // Declared outside the block below, so it outlives the controller that is given its address.
    Silent reports;
    {
        auto controller = nbx::ads::BRWWebViewController::create(&reports, false);
        controller->setRichMediaStandard(flags & 1 ? "mraid" : "veltra");
        size_t first = 0;
        // Taking the first piece moves the start of the command loop to 1, so the properties are
        // not sent again as a command.
        if (flags & 4 && !pieces.empty()) controller->setUIProperties(std::string(pieces[first++]));
        if (flags & 2) controller->setFrame(0, 100, 320, 50);
        controller->load("http://127.0.0.1/ad");
        controller->didFinishLoad();
        controller->present();
        for (size_t i = first; i < pieces.size(); ++i) {
            // True would let the page navigate to the command, so it counts as a failure whatever
            // the command says.
            if (controller->shouldStartLoad(std::string("js-call:").append(pieces[i]), false)) abort();
            // Taps follow the pieces at 0, 3, 6 and so on; when the first piece went to the
            // properties, the first tap comes after piece 3.
            if (i % 3 == 0) controller->didTouch();
            lang::event::EventProcessor::updateDefault(0.25f);
        }
        controller->dismiss(false);
        // Eight steps of 0.25 move the time on by 2 while the controller is still held, so that
        // work left over from dismiss can run.
        for (int i = 0; i < 8; ++i)
            lang::event::EventProcessor::updateDefault(0.25f);
    }
    // Comes after the block, when this function has already released its controller.
    nbx::ui::ScreenStack::main().reset();
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // 0x03 sets bits 0 and 1, MRAID and inline. Some literals are broken after the escape because
    // \x takes every hex digit that follows: "\x01close" would swallow the "c".
    seeds.add("mraid", std::string("\x03")
                           .append("expand?url=&useCustomClose=true\x01useCustomClose?useCustomClose=false")
                           .append("\x01resize?width=100&height=60&offsetX=-5&offsetY=900")
                           .append("&customClosePosition=center&allowOffscreen=false")
                           .append("\x01open?url=https%3A%2F%2Fa%2F\x01" "close\x01" "close"));
    seeds.add("second", "\x03" "expand?url=http%3A%2F%2F127.0.0.1%2F2\x01" "closeNow");
    // 0x06 sets bits 1 and 2, so the first piece is the properties. "%zz" and a lone "%" are
    // escapes that can't be decoded.
    seeds.add("bindings", std::string("\x06")
                              .append(R"({"animation":"fade","autoHideSeconds":1})")
                              .append("\x01track?type=click&id=a%26b\x01playVideo?url=x&id=%zz\x01track?id=%"));
    for (const char* word : {"close", "expand?url=", "resize?", "width=", "height=", "offsetX=", "offsetY=",
                             "customClosePosition=", "allowOffscreen=true", "open?url=", "playVideo?url=",
                             "useCustomClose?useCustomClose=true", "track?type=", "&id=", "%2F"})
        seeds.word(word);
}
