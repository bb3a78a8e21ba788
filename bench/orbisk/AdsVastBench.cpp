// Reading a 30 KB inline VAST document into the ad's table, against a bare expat pass over the same
// text with empty handlers: what the table and its captures cost over the XML reading itself.

#include "veltra/ads/linux/BRWVastParser.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

namespace {

// Grows the text in three parts: 20 impressions, tracking entries up to 24000 bytes, then media
// files up to 30 * 1024 = 30720 bytes. Each size is tested before appending, so a part can
// overshoot its mark by one round, and the closing tags come on top.
std::string inlineDocument() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VAST version=\"3.0\"><Ad id=\"1\"><InLine>"
                      "<AdSystem>Example</AdSystem><AdTitle>Tides</AdTitle>";
    for (int i = 0; i < 20; ++i)
        xml.append("<Impression><![CDATA[https://track.example.test/impression?ad=1&n=")
            .append(std::to_string(i))
            .append("]]></Impression>");
    xml.append("<Creatives><Creative><Linear><Duration>00:00:10</Duration><TrackingEvents>");
    const char* events[] = {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "skip"};
    // The size is tested once per round of six, so each event occurs equally often.
    while (xml.size() < 24000)
        for (const char* event : events)
            xml.append("<Tracking event=\"").append(event).append("\"><![CDATA[https://track.example.test/")
                .append(event)
                .append("?ad=1&cb=0123456789]]></Tracking>\n");
    xml.append("</TrackingEvents><VideoClicks><ClickThrough>https://example.test/</ClickThrough>"
               "<ClickTracking>https://track.example.test/click</ClickTracking></VideoClicks><MediaFiles>");
    while (xml.size() < 30 * 1024)
        xml.append("<MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"640\" height=\"360\">"
                   "https://cdn.example.test/ad-640x360.mp4</MediaFile>\n");
    xml.append("</MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>");
    return xml;
}

const std::string& document() {
    // Built on the first call and kept, so both benchmarks read the very same bytes.
    static const std::string xml = inlineDocument();
    return xml;
}

void BM_VastReader(benchmark::State& state) {
    for (auto _ : state) {
        // A new parser in each iteration, so making and destroying it and the table is timed along
        // with the parse.
        auto table = nbx::ads::BRWVastParser(document()).parse();
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

// Empty, but expat still has to tokenize the text and make the calls. XMLCALL gives them the
// calling convention that expat's handler types require.
void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onText(void*, const XML_Char*, int) {}

void BM_BareExpat(benchmark::State& state) {
    for (auto _ : state) {
        // An expat parser reads one document unless it is reset, so each pass makes its own. With
        // nullptr the encoding comes from the XML declaration.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onText);
        // The final 1 marks this buffer as the last, so expat also checks that the document is
        // complete.
        const auto status = XML_Parse(parser, document().data(), static_cast<int>(document().size()), 1);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

} // namespace

// A fixed count for both instead of one chosen by the library: 10000 passes over some 30 KB are
// about 300 MB each.
BENCHMARK(BM_VastReader)->Iterations(10000);
BENCHMARK(BM_BareExpat)->Iterations(10000);
BENCHMARK_MAIN();
