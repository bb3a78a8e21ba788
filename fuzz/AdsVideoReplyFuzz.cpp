/*
 * Flattens one body into the ad's parameters and then reads from them the tracking links, the
 * overlay's properties and the placement. A body that flattenReply refuses ends the run, since all
 * later steps need the parameters. Links and properties are checked against values worked out here
 * from the same parameters.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/ads/Ad.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/ReplyValues.h"
#include "veltra/ads/VideoView.h"
#include "veltra/ads/ViewFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

using nbx::ads::replyNumber;
using nbx::ads::replyValue;

// Any reply gives the video view's tracking links (or a clear error), overlay properties that are a
// JSON object holding the view's own values, and a finite geometry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    nbx::ads::Ad ad;
    try {
        ad.params = nbx::ads::AdRequester::flattenReply(body);
    } catch (const lang::Exception&) {
        return 0;
    }
    const auto& params = ad.params;

    // Declared outside the try, so links stored before readTrackingLinks throws are still checked
    // below.
    nbx::ads::VideoView::VastTable links;
    try {
        nbx::ads::VideoView::readTrackingLinks(replyValue(params, "trackingLinks"), links);
    } catch (const lang::Exception&) {
    }
    if (!links.empty()) {
        // Stands outside any try: links were read from this text, so it has to parse, and an
        // exception here would end the run as a failure.
        const util::JSON parsed = util::JSON::parse(replyValue(params, "trackingLinks"));
        for (const auto& [event, url] : links)
            fuzz::check(parsed.hasKey(event), "every link is listed under its event", event);
    }

    const bool linkDisabled = replyValue(params, "link").empty();
    // Only the exact text "true" counts; "1" gives false.
    const bool rewardable = replyValue(params, "rewardable") == "true";
    // -1 means that the reply has no percentage, and it switches off the check below, as does any
    // negative number in the reply. A reply with "80" is held to 80.
    const int percent = params.count("videoCompletePercentage") ? replyNumber(params, "videoCompletePercentage") : -1;
    // Also outside a try: even a properties text such as "{bad" must give an object and not an
    // exception.
    const std::string ui =
        nbx::ads::VideoView::mergeUiProperties(replyValue(params, "uiProperties"), linkDisabled, rewardable, percent);
    const util::JSON merged = util::JSON::parse(ui);
    fuzz::check(merged.getType() == util::JSON::Object, "the properties are an object", "", ui);
    // The view's own value has to win: if the reply has a link but its properties say
    // "linkDisabled":true, the merged object must say false. The result of findBool is tested
    // before it is dereferenced, so a missing member fails the check.
    fuzz::check(merged.findBool("linkDisabled") && *merged.findBool("linkDisabled") == linkDisabled,
                "the view's link state is set", "", ui);
    fuzz::check(merged.findBool("rewardable") && *merged.findBool("rewardable") == rewardable,
                "the view's reward state is set", "", ui);
    if (percent >= 0)
        fuzz::check(merged.findNumber("videoCompletePercentage") &&
                        *merged.findNumber("videoCompletePercentage") == percent,
                    "the view's percentage is set", "", ui);

    // The placement's rectangle is the game's, in screen pixels; only the reply is outside input.
    auto pixels = [&](const char* key) { return std::clamp(replyNumber(params, key), -(1 << 20), 1 << 20); };
    // Each value is held within 1048576 either way, so that adding two of them can't overflow an
    // int: -2147483648 becomes -1048576, while 7 stays 7.
    ad.x = pixels("placementX");
    ad.y = pixels("placementY");
    ad.width = pixels("placementWidth");
    ad.height = pixels("placementHeight");
    const auto geometry = nbx::ads::ViewFactory::richMediaGeometry(ad, pixels("screenWidth"));
    // Zero divided by zero gives NaN in floating point, so sizes of 0 are the case to watch.
    fuzz::check(!std::isnan(geometry.scale), "the scale is a number");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("video", std::string_view(
        R"({"type":"ad","adType":"interstitial","contentType":"video","content":"http://v/a.mp4","link":"http://l",)"
        R"("trackingLinks":{"start":["http://t/s"],"complete":["http://t/c","http://t/d"]},)"
        R"("uiProperties":"{\"showAdsLabel\":true,\"minViewTimeSeconds\":5}","rewardable":"true",)"
        R"("videoCompletePercentage":"80","width":"320","height":"50"})"));
    // A bare text and a mixed list where lists of addresses belong, a width too big for a 32-bit
    // int, and the smallest int, whose negation overflows.
    seeds.add("bad_types", std::string_view(
        R"({"trackingLinks":{"start":"http://t/s","x":[1,null]},"uiProperties":[1],"adDisplayTimes":"2x",)"
        R"("width":"99999999999","height":"-1","placementWidth":"7","placementHeight":"3","placementX":"-2147483648"})"));
    seeds.add("strings", std::string_view(R"({"trackingLinks":"{\"a\":[\"u\"]}","uiProperties":"{bad"})"));
    for (const char* word : {"\"trackingLinks\"", "\"uiProperties\"", "\"videoCompletePercentage\"", "\"rewardable\"",
                             "\"link\"", "\"width\"", "\"height\"", "\"placementWidth\"", "\"placementX\"",
                             "\"screenWidth\"", "2147483647", "-2147483648", "1e400", "\"true\""})
        seeds.word(word);
}
