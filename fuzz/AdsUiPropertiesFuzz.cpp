/*
 * Uses one text as the properties of a video overlay and as a command for parseArgsFromURL. The
 * overlay is kept between runs and may still hold earlier values, so its controls are compared
 * with its own getters and not with the text.
 */
#include "FuzzSupport.h"
#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/ads/linux/AdsVideoOverlay.h"

#include <cstdint>
#include <memory>
#include <string>

// Any properties text leaves the overlay in a state its controls agree with; any command text gives
// arguments only when something follows a "?".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static auto* overlay = [] {
        auto* made = new std::shared_ptr<nbx::ads::AdsVideoOverlay>(std::make_shared<nbx::ads::AdsVideoOverlay>());
        (*made)->setFrame({0, 0, 568, 320});
        return made;
    }();
    auto& o = **overlay;
    o.setProperties(text);
    fuzz::check(o.linkButton().isHidden() == o.isLinkDisabled(), "the link button follows linkDisabled");
    const bool counting = o.isSkippable() && o.skipCountdownSeconds() > 0;
    fuzz::check(o.skipLabel().isHidden() == !counting, "the countdown shows while it counts");
    // Together with the check above this leaves three cases: not skippable hides both label and
    // button, skippable with time left shows only the label, and skippable with none left shows
    // only the button.
    fuzz::check(o.skipButton().isHidden() == (!o.isSkippable() || counting), "the skip button shows after it");
    // Nothing is checked after these two calls; they only have to get through with whatever the
    // text has set.
    o.onStart(6.4);
    o.onUpdate(3, 6.4);
    const auto args = nbx::ads::AdsUtils::parseArgsFromURL(text);
    const size_t query = text.find('?');
    // npos must be ruled out first, because npos + 1 wraps to 0 and would pass the size test. For
    // "close?" the "?" is at 5 and 6 < 6 is false, so no arguments are expected.
    fuzz::check(args.has_value() == (query != std::string::npos && query + 1 < text.size()),
                "arguments exactly when something follows a \"?\"");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("all", std::string_view(R"({"userClosable":false,"minViewTimeSeconds":10,"linkDisabled":true,)"
                                      R"("rewardable":true,"showAdsLabel":false})"));
    seeds.add("huge", std::string_view(R"({"minViewTimeSeconds":1e300})"));
    seeds.add("command", std::string_view("open?url=a=b&x&y=2"));
    seeds.add("close", std::string_view("close?"));
    for (const char* word : {"\"userClosable\"", "\"minViewTimeSeconds\"", "\"linkDisabled\"", "\"rewardable\"",
                             "\"showAdsLabel\"", "true", "false", "?", "&", "="})
        seeds.word(word);
}
