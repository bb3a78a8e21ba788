/*
 * Turns a VAST ad document into a flat table of names and texts that may hold a name several
 * times. Expat reads the XML and calls back for each start tag, piece of text and end tag: the
 * start tag decides whether an entry begins and under which key, the text is gathered, and the end
 * tag stores it trimmed. Flags for the wrapper, the creative and its linear part carry the context
 * from one tag to the next. parse() does the work once and hands out the same table afterwards.
 */
#include "veltra/ads/linux/BRWVastParser.h"

#include "lang/Log.h"

// Debian builds expat with DTD support; the header declares the amplification limits only then.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/VastParser";

// Entity expansion may grow the document at most this much, checked once it passes the threshold.
constexpr float MAXIMUM_AMPLIFICATION = 100.0f;
// 8 << 20 is 8,388,608 bytes, or 8 MiB.
constexpr unsigned long long AMPLIFICATION_THRESHOLD = 8ull << 20;
// XML_Parse takes an int length: longer documents go in pieces.
constexpr size_t CHUNK = 1 << 20;

// Expat passes attributes as one array of name, value, name, value, ended by a null pointer, hence
// the steps of two. Gives null when the name is missing, which differs from an empty value.
const char* attribute(const char** attributes, std::string_view name) {
    for (const char** a = attributes; a && a[0]; a += 2)
        if (name == a[0]) return a[1];
    return nullptr;
}

// Cuts white space at both ends and keeps it inside: " a b " and a line break become "a b". Text
// of white space alone gives an empty view. The result points into the argument and must not
// outlive it.
std::string_view trimmed(std::string_view text) {
    const char* const space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

struct BRWVastParser::Callbacks {
    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto* reader = static_cast<BRWVastParser*>(self);
        // Expat may still deliver some callbacks after XML_StopParser(), so each handler checks
        // the flag first.
        if (reader->m_tooDeep) return;
        // The root element has depth 1, so MAX_DEPTH nested elements are accepted and the next one
        // stops the parser.
        if (++reader->m_depth > MAX_DEPTH) {
            // Deep nesting only costs time and memory; nothing a video ad needs lies there.
            reader->m_tooDeep = true;
            // XML_FALSE makes the stop final: XML_Parse() returns an error, and parse() tells it
            // from a syntax error by m_tooDeep.
            XML_StopParser(static_cast<XML_Parser>(reader->m_parser), XML_FALSE);
            return;
        }
        reader->startElement(name, attributes);
    }
    static void XMLCALL end(void* self, const XML_Char* name) {
        auto* reader = static_cast<BRWVastParser*>(self);
        if (reader->m_tooDeep) return;
        --reader->m_depth;
        reader->endElement(name);
    }
    static void XMLCALL text(void* self, const XML_Char* s, int length) {
        auto* reader = static_cast<BRWVastParser*>(self);
        // The text is not null-terminated, so its length has to go along.
        if (!reader->m_tooDeep) reader->characters(std::string_view(s, static_cast<size_t>(length)));
    }
};

BRWVastParser::BRWVastParser(const std::string& xml) : m_xml(xml) {}

bool BRWVastParser::isVideoTypeSupported(std::string_view type) {
    // The comparison is exact, so a type in capitals or with parameters after it is not accepted.
    return type == "video/mp4" || type == "video/m4v" || type == "video/quicktime";
}

std::multimap<std::string, std::string> BRWVastParser::parse() {
    if (m_parsed) return m_result;
    // Set before any work, so a failed parse is not tried again: later calls get whatever was
    // gathered up to the error.
    m_parsed = true;
    // No namespace processing; external and parameter entities are never read (no handler is set).
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Parse error: %s", XML_ErrorString(XML_ERROR_NO_MEMORY));
        return m_result;
    }
    XML_Parser p = parser.get();
    m_parser = p;
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, MAXIMUM_AMPLIFICATION);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, AMPLIFICATION_THRESHOLD);
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Callbacks::start, &Callbacks::end);
    XML_SetCharacterDataHandler(p, &Callbacks::text);

    size_t offset = 0;
    // The body runs at least once, so an empty document also reaches expat, as a final piece of
    // length 0, and is reported as an error.
    do {
        const size_t length = std::min(CHUNK, m_xml.size() - offset);
        // Expat must be told which piece is the last, or it would not notice a document that
        // breaks off. A text of 2.5 MiB goes in as 1, 1 and 0.5 MiB, the third marked as last.
        const bool last = offset + length == m_xml.size();
        if (XML_Parse(p, m_xml.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
            if (m_tooDeep) {
                const std::string ad = m_adId.empty() ? std::string("without an id") : "\"" + m_adId + "\"";
                KESTRA_LOG(TAG, lang::log::ERROR,
                           "Parse error: the VAST document of ad %s nests elements deeper than %d", ad.c_str(),
                           MAX_DEPTH);
            } else {
                KESTRA_LOG(TAG, lang::log::ERROR, "Parse error: %s", XML_ErrorString(XML_GetErrorCode(p)));
            }
            // Entries stored before the error stay in the table that is returned.
            break;
        }
        offset += length;
    } while (offset < m_xml.size());
    // The parser is freed when this method returns, so the member must not keep pointing to it.
    m_parser = nullptr;
    return m_result;
}

void BRWVastParser::startElement(std::string_view name, const char** attributes) {
    if (name == "Ad") {
        const char* id = attribute(attributes, "id");
        m_adId = id ? id : "";
    }
    // Once a wrapper is seen, VASTAdTagURI is taken and media files are passed over for the rest
    // of the document.
    if (!m_isWrapper && name == "Wrapper") m_isWrapper = true;

    std::optional<std::string> key;
    if (name == "Impression" || name == "Error" || (name == "VASTAdTagURI" && m_isWrapper))
        key = std::string(name);
    else if (name == "Creative")
        m_isCreative = true;

    // "Linear" counts only inside a creative, and the clicks, media files and tracking events
    // below count only inside such a linear part.
    if (m_isCreative && name == "Linear") m_isLinearCreative = true;

    if (m_isLinearCreative) {
        if (name == "ClickThrough" || name == "ClickTracking") {
            key = std::string(name);
        } else if (name == "MediaFile" && !m_isWrapper) {
            const char* type = attribute(attributes, "type");
            if (type && isVideoTypeSupported(type)) {
                // Stored straight away from the attributes, while the file's address follows as
                // text and is stored at the end tag.
                m_result.emplace("type", type);
                // A media file without a delivery method records none, so a reader of the table
                // cannot take it for a progressive one.
                if (const char* delivery = attribute(attributes, "delivery")) m_result.emplace("delivery", delivery);
                key = "MediaFile";
            }
        } else if (name == "Tracking") {
            // An event named as one of the table's own entries would pass for it (a "MediaFile" without
            // its accepted type, say): such an event is not taken.
            static const char* const OWN_KEYS[] = {"Impression", "Error", "VASTAdTagURI", "ClickThrough",
                                                   "ClickTracking", "MediaFile", "type", "delivery"};
            const char* event = attribute(attributes, "event");
            if (event && std::none_of(std::begin(OWN_KEYS), std::end(OWN_KEYS),
                                      [&](const char* own) { return std::strcmp(own, event) == 0; }))
                key = event;
        }
    }

    if (key) {
        m_key = std::move(key);
        // Starts the entry empty, dropping what an enclosing element had gathered so far.
        m_value.clear();
        m_storingChars = true;
    }
}

void BRWVastParser::characters(std::string_view text) {
    // Expat may deliver one text in several pieces, so they are joined here and trimmed only at
    // the end tag.
    if (m_storingChars) m_value.append(text);
}

void BRWVastParser::endElement(std::string_view name) {
    if (m_key) {
        const std::string_view rest = trimmed(m_value);
        // For a Tracking element with the event "start" this stores its text under "start". An
        // element without text leaves no entry.
        if (!rest.empty()) m_result.emplace(*m_key, std::string(rest));
    }
    // Any end tag closes the open entry, so text that follows a nested element is not collected.
    m_key.reset();
    m_value.clear();
    m_storingChars = false;

    if (m_isCreative && name == "Linear")
        m_isLinearCreative = false;
    else if (name == "Creative")
        m_isCreative = false;
}

} // namespace nbx::ads
