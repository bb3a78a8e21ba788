/*
 * Parses any bytes as a VAST document and checks the table that comes out, in which one name can
 * have several entries. The checks use only the counts and the "type" values, so they hold for
 * whole, broken and empty documents alike.
 */
#include "FuzzSupport.h"
#include "veltra/ads/linux/BRWVastParser.h"

#include <cstdint>
#include <string>

// Any bytes give a table whose media entries keep their promise: each "MediaFile" has its accepted
// "type" before it, so there are never more media files than types.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built with the size, so zero bytes inside the input stay in the text.
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const auto table = nbx::ads::BRWVastParser(xml).parse();
    fuzz::check(table.count("MediaFile") <= table.count("type"), "a media file comes with its type");
    // A type without a delivery is fine, as in the "wrapper" seed, whose media file names only its
    // type.
    fuzz::check(table.count("delivery") <= table.count("type"), "a delivery comes with its type");
    // Walks every entry under "type"; with none, both ends of the range are equal and the loop
    // does not run.
    const auto types = table.equal_range("type");
    for (auto it = types.first; it != types.second; ++it)
        fuzz::check(nbx::ads::BRWVastParser::isVideoTypeSupported(it->second), "only accepted types are kept");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("inline", std::string_view(
        "<VAST version=\"3.0\"><Ad><InLine><Impression><![CDATA[http://i]]></Impression><Error>http://e</Error>"
        "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\">http://s</Tracking></TrackingEvents>"
        "<VideoClicks><ClickThrough>http://c</ClickThrough><ClickTracking>http://k</ClickTracking></VideoClicks>"
        "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\">http://m.mp4</MediaFile></MediaFiles>"
        "</Linear></Creative></Creatives></InLine></Ad></VAST>"));
    seeds.add("wrapper", std::string_view(
        "<VAST><Ad><Wrapper><VASTAdTagURI>http://next</VASTAdTagURI><Creatives><Creative><Linear>"
        "<MediaFile type=\"video/mp4\">http://m</MediaFile></Linear></Creative></Creatives></Wrapper></Ad></VAST>"));
    // Covers entities that are nested, external and numeric: "&b;" stands for "&a;&a;" and so for
    // "xxxx", "c" points to a local file, and "&#65;" is the letter A.
    seeds.add("entities", std::string_view(
        "<!DOCTYPE VAST [<!ENTITY a \"xx\"><!ENTITY b \"&a;&a;\"><!ENTITY c SYSTEM \"file:///etc/hostname\">]>"
        "<VAST><Impression>&b;&c;&#65;</Impression></VAST>"));
    // Closing tags and "]]>" are words of their own, so they can land without their openings and
    // break the nesting.
    for (const char* word : {"<VAST>", "<Wrapper>", "<Creative>", "<Linear>", "<MediaFile type=\"video/mp4\">",
                             "<Tracking event=\"x\">", "<Impression>", "</Linear>", "</Creative>", "<![CDATA[", "]]>",
                             "<!ENTITY", "<!DOCTYPE", "&amp;"})
        seeds.word(word);
}
