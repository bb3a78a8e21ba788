/*
 * Uses one text twice: as the "sdkConfig" of a fresh AdsSdkView, and as the input of
 * jsonToDictionary. The view answers through the shared listener, whose last state is judged
 * straight after load. Then the view is let go, the event time moves on, and the dictionary is
 * compared with a separate parse of the text.
 */
#include "FuzzSupport.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"
#include "veltra/ads/AdsSdk.h"
#include "veltra/ads/AdsSdkView.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

// Keeps only the latest ad state; -1 means that none was reported since the last reset.
struct States : nbx::ads::ViewListener {
    void onAdStateChanged(nbx::ads::View*, int state) override { last = state; }
    void onAdSizeChanged(nbx::ads::View*, int, int) override {}
    void onAdClicked(nbx::ads::View*, const std::string&) override {}
    void onVideoClicked(nbx::ads::View*, int, const std::string&) override {}
    void onAdImpression(nbx::ads::View*, const std::string&) override {}
    void onVideoEnded(nbx::ads::View*, int, const std::string&) override {}
    void onTrackingUrl(nbx::ads::View*, const std::string&) override {}
    void onUrlOpenRequest(nbx::ads::View*, const std::string&, bool) override {}
    int last = -1;
};

} // namespace

// Any network configuration loads to a clear outcome: with no adapter in the table every load that
// gets that far reports FAILED at once. jsonToDictionary gives one text per member of an object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Made once and never freed, so it outlives every view that is given its pointer, even if a
    // delayed call still reports to it. Being shared, it needs the reset below, or a FAILED from
    // the run before would be judged again.
    static States* states = new States;
    states->last = -1;
    lang::Ptr<nbx::ads::AdsSdkView> view(new nbx::ads::AdsSdkView(states, nullptr));
    view->load({{"type", "otherSDK"}, {"adType", "interstitial"}, {"rewardable", "true"},
                {"uiProperties", "{}"}, {"sdkConfig", text}});
    fuzz::check(states->last == -1 || states->last == nbx::ads::FAILED, "a load ends failed or not at all");
    // Gives up this function's reference before the delayed call is run, so the watchdog is tried
    // after the caller has let go of the view.
    view = nullptr;
    // The watchdog's delayed call, as the frames would take it.
    lang::event::EventProcessor::updateDefault(120);
    const auto dictionary = nbx::ads::jsonToDictionary(text);
    try {
        const util::JSON parsed = util::JSON::parse(text);
        // An array or a bare number is valid JSON but has no members, so nothing is asked of the
        // dictionary then. A text that does not parse must give an empty one.
        if (parsed.getType() == util::JSON::Object)
            fuzz::check(dictionary.size() == parsed.getObject().size(), "one text per member");
    } catch (const lang::Exception&) {
        fuzz::check(dictionary.empty(), "nothing from a text that is not JSON");
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("one", std::string_view(R"([{"sdk":"AdNetA","config":{"zoneId":"z1","timeout":30},"adId":"a","linkId":"l"}])"));
    seeds.add("two", std::string_view(R"([{"sdk":"AdNetC","config":{"flags":{"x":[1]}}},{"sdk":"AdNetB"}])"));
    seeds.add("empty", std::string_view("[]"));
    seeds.add("object", std::string_view(R"({"zoneId":"z1","timeout":30,"flags":{"a":null}})"));
    // Wrong types at two levels: an entry that is no object, and an "sdk" that is no string.
    seeds.add("bad", std::string_view(R"([5,{"sdk":7}])"));
    for (const char* word : {"\"sdk\"", "\"config\"", "\"adId\"", "\"linkId\"", "\"zoneId\"", "null", "true"})
        seeds.word(word);
}
