/*
 * Feeds arbitrary bytes as a page call to the static readers of ChannelWebView and checks their
 * answers against the text. The kind of call is looked up first, but it does not steer what
 * follows: the argument readers run on the same text whatever was found. Their results then go
 * through the path, URL and JSON parsers the way a real argument would. Nothing is kept between
 * inputs, and writeSeeds supplies whole calls and fragments to start from.
 */
#include "FuzzSupport.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelUtils.h"
#include "glimmo/channel/ChannelWebView.h"
#include "lang/Exception.h"
#include "util/JSON.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

using glimmotv::ChannelWebView;

// An empty argument passes, so a reader may answer that it found nothing. Anything else must occur
// in the text unchanged, which means a reader that decoded or rewrote its argument would fail
// here.
void checkPart(const std::string& text, const std::string& argument, const char* what) {
    fuzz::check(argument.empty() || text.find(argument) != std::string::npos, what, "", argument);
}

} // namespace

// A call text of the channel page as the bridge hands it over: which call it is and what every
// argument reader and the handlers' own parses make of it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const ChannelWebView::PageCall call = ChannelWebView::findPageCall(text);
    if (call != ChannelWebView::CALL_NONE) {
        const std::string name = ChannelWebView::getPageCallName(call);
        fuzz::check(text.compare(0, name.size(), name) == 0, "the call's name begins the text");
        // The size comparison comes first so that the index stays in range when the text is the
        // bare name. A text that goes on with another character, such as "readyX" found as
        // "ready", fails.
        fuzz::check(text.size() == name.size() || text[name.size()] == '(', "the name is followed by (");
    }

    checkPart(text, ChannelWebView::getPlaySoundArgument(text), "the sound name is part of the call");
    checkPart(text, ChannelWebView::getLogDebugArgument(text), "the debug text is part of the call");
    checkPart(text, ChannelWebView::getLaunchUrlArgument(text), "the address is part of the call");
    const std::string channel = ChannelWebView::getCurrentChannelArgument(text);
    checkPart(text, channel, "the channel path is part of the call");
    fuzz::check(glimmotv::getLastPathComponent(channel).find('/') == std::string::npos,
                "a channel holds no slash");

    const std::string url = ChannelWebView::getOpenVideoArgument(text);
    checkPart(text, url, "the video address is part of the call");
    // The pairs are not looked at; the parse only has to return for whatever address the reader
    // gave.
    std::map<std::string, std::string> parameters;
    glimmotv::getUrlParameters(url, parameters);

    std::string eventName;
    std::map<std::string, std::string> eventParameters;
    // The name is examined only when the reader reports success, as the two outputs mean nothing
    // to this check otherwise.
    if (ChannelWebView::getLogEventArguments(text, eventName, eventParameters))
        checkPart(text, eventName, "a plain event name is part of the call");

    // Empty arguments are not skipped, so the JSON parser meets them too. A parse that throws
    // leaves out parseVideoInfo for that argument, and the loop goes on with the next one. Only
    // lang::Exception counts as a refusal; another type would leave the function and end the run.
    for (const std::string& json : {ChannelWebView::getViewDataArgument(text), ChannelWebView::getOpenVideoV2Argument(text)}) {
        checkPart(text, json, "the JSON argument is part of the call");
        try {
            const util::JSON value = util::JSON::parse(json);
            glimmotv::parseVideoInfo("g", value, true, 2048, 1536);
        } catch (const lang::Exception&) {
            // Refused as the handlers refuse it.
        }
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    seeds.add("ready", "Veltra.Platform.Channel.ready()"sv);
    seeds.add("sound", "Veltra.Platform.Channel.playSound(\"channel_swipe\")"sv);
    seeds.add("video", "Veltra.Platform.Channel.openVideo(\"https://cdn.test/v.mp4?id=v1&name=One&noAds=0\")"sv);
    seeds.add("event", R"(Veltra.Platform.Channel.logEvent({"name": "tap", "params": {"a": "b", "n": 1}}))"sv);
    seeds.add("data", R"J(Veltra.Platform.Channel.setViewData({"a": "(x)"}))J"sv);
    seeds.add("channel", "Veltra.Platform.Channel.v2.setCurrentChannel(\"/group/g1/channels/c1\")"sv);
    seeds.add("video2", R"(Veltra.Platform.Channel.v2.openVideo({"id": "v1", "contentUrl": "https://c/v.mp4",)"
                        R"( "length": 8000, "cuePoints": [{"name": "m", "type": "midroll", "milliseconds": 10}]}))"sv);
    seeds.add("url", "Veltra.Platform.Channel.v2.launchURL(\"https://site.test/\")"sv);
    for (const char* word : {"Veltra.Platform.Channel.", "v2.", "(", ")", "\"", "?", "&", "="}) seeds.word(word);
}
