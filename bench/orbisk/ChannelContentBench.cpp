/*
 * Splits the cost of reading a content reply into its two stages. All three benchmarks take the
 * same text from contentReply, which builds it once: the first only parses the JSON, the last only
 * turns an already parsed reply into video records, and the middle one does both in each
 * iteration. The time of the middle one should therefore come close to the sum of the other two.
 * The last reports no byte rate, as it reads no text while timed.
 */
#include "glimmo/channel/ChannelModel.h"
#include "util/JSON.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A content reply of 200 videos, each with four quartile cue points and a promotion with its metadata.
const std::string& contentReply() {
    // The lambda runs on the first call only. Each benchmark makes that call before its loop, so
    // building the text is not timed.
    static const std::string text = [] {
        std::string reply = R"({"categories": [{"id": "c1", "content": ["v0"]}], "content": [)";
        for (int i = 0; i < 200; ++i) {
            const std::string id = "video-" + std::to_string(i);
            const std::string n = std::to_string(i);
            // The comma goes before each video except the first, since JSON allows none after the
            // last element.
            if (i) reply += ",";
            // The raw strings break off inside a quoted value, so that the id or number fills it
            // and the next piece closes the quote. Moving a piece means keeping these halves
            // paired.
            reply += R"({"id": ")";
            reply += id;
            reply += R"(", "contentUrl": "https://cdn.example/)";
            reply += id;
            reply += R"(/master.m3u8", "playbackStartUrl": "https://log.example/start/)";
            reply += id;
            reply += R"(", "playbackProgressUrl": "https://log.example/progress/)";
            reply += id;
            reply += R"(", "categories": ["cartoons", "season-2"], "title": "Episode )";
            reply += n;
            reply += R"(", "marketingName": "The harbour, part )";
            reply += n;
            // Line breaks and indentation inside the raw strings become part of the reply. They
            // are legal white space in JSON and count towards the bytes processed.
            reply += R"(", "length": 421000, "shareable": true, "noAds": false, "ageRating": "6",
                "thumbnailUrl": "https://img.example/)";
            reply += id;
            // Three quartile marks at 105250, 210500 and 315750, a quarter, half and three
            // quarters of the length 421000, then a midroll and a promotion. The promotion is the
            // one that carries metadata, so it brings most of the nesting.
            reply += R"(.jpg", "sharingDescription": "Watch it", "cuePoints": [
                {"name": "Q25", "type": "quartile", "milliseconds": 105250},
                {"name": "Q50", "type": "quartile", "milliseconds": 210500},
                {"name": "Q75", "type": "quartile", "milliseconds": 315750},
                {"name": "ad", "type": "midroll", "milliseconds": 200000},
                {"name": "promo", "type": "promotion", "milliseconds": 60000, "metadata": {
                    "name": "mainView", "type": "app", "position": {"x": "right", "y": "bottom"},
                    "scaleFactor": {"normal": {"width": 0.25, "height": 0}, "pressed": {"width": 0.27, "height": 0}},
                    "images": [{"id": "low-res", "url": "https://img.example/p-lo.png"},
                               {"id": "medium-res", "url": "https://img.example/p-md.png"},
                               {"id": "high-res", "url": "https://img.example/p-hi.png"}],
                    "animation": {"type": "slide", "direction": "left"},
                    "actions": [{"id": "appstore", "url": "https://store.example/a"},
                                {"id": "redirect", "url": "https://site.example/r"}],
                    "durationMillis": 8000, "timerShowPermanentElementMillis": 4000}}]})";
        }
        reply += "]}";
        return reply;
    }();
    return text;
}

// The JSON parse alone: what every reader of the reply pays.
void BM_ContentJsonParse(benchmark::State& state) {
    const std::string& text = contentReply();
    // The parsed tree is a temporary, so freeing it is part of the measured time.
    for (auto _ : state) benchmark::DoNotOptimize(util::JSON::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ContentJsonParse)->Unit(benchmark::kMicrosecond);

// The parse and then every video read into its record, as the channel reads a reply.
void BM_ContentParseVideoInfo(benchmark::State& state) {
    const std::string& text = contentReply();
    for (auto _ : state) {
        // Parsed anew and dropped in every iteration, so the release of the tree is timed here
        // too.
        const util::JSON reply = util::JSON::parse(text);
        // The arguments match those in BM_ParseVideoInfoOnly; they have to stay equal for the two
        // times to be comparable.
        for (const util::JSON& video : reply.at("content").getArray())
            benchmark::DoNotOptimize(glimmotv::parseVideoInfo("g", video, true, 2048, 1536));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ContentParseVideoInfo)->Unit(benchmark::kMicrosecond);

// The records alone, from the parsed reply.
void BM_ParseVideoInfoOnly(benchmark::State& state) {
    // Parsed once ahead of the loop, which leaves only the reading of the records to be timed.
    const util::JSON reply = util::JSON::parse(contentReply());
    for (auto _ : state)
        for (const util::JSON& video : reply.at("content").getArray())
            benchmark::DoNotOptimize(glimmotv::parseVideoInfo("g", video, true, 2048, 1536));
}
BENCHMARK(BM_ParseVideoInfoOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
