#include "FuzzSupport.h"
#include "veltra/ads/RichMediaView.h"

#include <algorithm>
#include <string>

// Ad contents of any shape through the page builder, the MRAID script test and the image anchor:
// the content stands in the page as given, and the anchor's addresses never leave their attributes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const bool mraid = nbx::ads::RichMediaView::includesMraidScript(content);
    const std::string page = nbx::ads::RichMediaView::buildPage(content, !mraid);
    fuzz::check(page.find(content) != std::string::npos, "the content is in the page");
    const size_t half = size / 2;
    const std::string anchor =
        nbx::ads::RichMediaView::imageAnchor(content.substr(0, half), content.substr(half));
    fuzz::check(std::count(anchor.begin(), anchor.end(), '"') == 6, "four quotes of attributes and two of target",
                "6", std::to_string(std::count(anchor.begin(), anchor.end(), '"')));
    fuzz::check(std::count(anchor.begin(), anchor.end(), '<') == 3, "three tags", "3", anchor);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("mraid", "<script src=\"mraid.js\"></script><div>ad</div>");
    seeds.add("inline", "<script>var x='mraid.js';</script>");
    seeds.add("image", "http://i/a.png?x=\"1\"&y=<2>");
    seeds.word("<script");
    seeds.word("mraid.js");
    seeds.word("src=");
    seeds.word(">");
}
