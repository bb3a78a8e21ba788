#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nbx::ads {

// Reads a VAST document into a flat table of the elements a video ad needs: impressions, errors, the
// wrapper's next address, the linear creative's clicks, tracking events and accepted media files. A
// media file's "type" and "delivery" entries come before its "MediaFile" entry, in document order; a
// wrapper never contributes a media file. Malformed input, or elements nested deeper than MAX_DEPTH,
// ends the reading with a logged error and keeps the entries read before it.
class BRWVastParser {
public:
    // The bytes are read in place: xml must outlive parse.
    explicit BRWVastParser(const std::string& xml);

    // Far beyond any real VAST document; what lies deeper is never read.
    static constexpr int MAX_DEPTH = 64;

    std::multimap<std::string, std::string> parse();

    static bool isVideoTypeSupported(std::string_view type);

private:
    struct Callbacks;

    void startElement(std::string_view name, const char** attributes);
    void characters(std::string_view text);
    void endElement(std::string_view name);

    std::string_view m_xml;
    bool m_parsed = false;
    // The running parse, so that a handler can stop it; null outside parse.
    void* m_parser = nullptr;
    int m_depth = 0;
    bool m_tooDeep = false;
    // The id of the Ad element last started, to name it in errors.
    std::string m_adId;

    std::optional<std::string> m_key;
    std::string m_value;
    bool m_storingChars = false;
    bool m_isCreative = false;
    bool m_isLinearCreative = false;
    bool m_isWrapper = false;
    std::multimap<std::string, std::string> m_result;
};

} // namespace nbx::ads
