/*
 * Breaks a URI text into its components, and resolves and normalises URIs by building a new text
 * and parsing that again. The constructor takes off the scheme, finds query and fragment, and then
 * treats the rest as authority and path, as opaque, or as a relative path. resolve() combines base
 * and reference into one text and hands it to normalize(). Components that are absent stay empty.
 */
#include "io/URI.h"

#include "lang/String.h"

namespace io {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the scheme that starts the text, or 0: a letter, then letters, digits, "+", "-" or ".",
// up to a ":". Anything else ahead of the first ":" (a "/", "?", "#" or blank) makes a relative
// reference, so "page?t=12:30" has no scheme.
size_t schemeLength(const std::string& text) {
    if (text.empty() || !isLetter(text[0])) return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

} // namespace

URI::URI(const std::string& text) : m_text(text) {
    if (text.empty()) return;
    std::string rest = text;
    const size_t colon = schemeLength(text);
    if (colon != 0) {
        m_scheme = text.substr(0, colon);
        m_absolute = true;
        rest = text.substr(colon + 1);
    }
    const size_t mark = rest.find_first_of("?#");
    size_t fragmentAt = std::string::npos;
    // A "?" opens a query only when it comes before any "#"; in "a#b?c" the fragment is "b?c" and
    // there is no query.
    if (mark != std::string::npos && rest[mark] == '?') {
        fragmentAt = rest.find('#', mark + 1);
        m_query = rest.substr(mark + 1,
                              fragmentAt == std::string::npos ? std::string::npos : fragmentAt - mark - 1);
    } else if (mark != std::string::npos) {
        fragmentAt = mark;
    }
    if (fragmentAt != std::string::npos) m_fragment = rest.substr(fragmentAt + 1);
    m_schemeSpecificPart = rest.substr(0, fragmentAt);

    if (rest.size() > 2 && rest.compare(0, 2, "//") == 0) {
        const size_t end = rest.find_first_of("/?#", 2);
        m_authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        splitAuthority();
        if (end != std::string::npos && rest[end] == '/') {
            const size_t pathEnd = rest.find_first_of("?#", end);
            m_path = rest.substr(end, pathEnd == std::string::npos ? std::string::npos : pathEnd - end);
        }
    } else if (m_absolute) {
        // A scheme without "//" after it makes the URI opaque, so "file:/x" has no path.
        m_opaque = true;
    } else {
        m_path = rest.substr(0, mark);
    }
}

void URI::splitAuthority() {
    size_t hostStart = 0;
    const size_t at = m_authority.find('@');
    if (at != std::string::npos) {
        m_userInfo = m_authority.substr(0, at);
        hostStart = at + 1;
    }
    // Scanning from the end keeps the colons of a bracketed address in the host.
    const size_t last = m_authority.find_last_of(":/?#[]@");
    // In "[::1]:80" the last delimiter is the colon at 5, giving host "[::1]" and port 80. In
    // "[::1]" it is the "]", so the whole text is the host. The test against hostStart keeps a
    // colon or "@" of the user info from being taken for the port's.
    if (last != std::string::npos && last >= hostStart && m_authority[last] == ':') {
        m_host = m_authority.substr(hostStart, last - hostStart);
        const std::string port = m_authority.substr(last + 1);
        // The host is already set, so a port that is not a number leaves only m_port untouched. An
        // empty port, as in "h:", passes and gives 0.
        if (port.find_first_not_of("0123456789") != std::string::npos) return;
        long long value = 0;
        for (char c : port) {
            value = value * 10 + (c - '0');
            if (value > 65535) return; // no port; also keeps the number from overflowing
        }
        m_port = static_cast<int>(value);
    } else {
        m_host = m_authority.substr(hostStart);
    }
}

std::vector<std::string> URI::getPathSegments() const {
    return lang::split(m_path, "/");
}

URI URI::resolve(const URI& base, const URI& reference) {
    // A reference with its own scheme needs no base, and an opaque base has no path to build on.
    if (!reference.m_scheme.empty() || base.m_opaque) return reference;
    std::string text = base.m_scheme + "://";
    if (!reference.m_authority.empty()) {
        text += reference.m_authority + reference.m_path;
    } else {
        text += base.m_authority;
        if (!reference.m_path.empty() && reference.m_path[0] == '/') {
            text += reference.m_path;
        } else {
            const size_t slash = base.m_path.rfind('/');
            text += (slash == std::string::npos ? base.m_path + "/" : base.m_path.substr(0, slash + 1)) +
                    reference.m_path;
        }
    }
    if (!reference.m_query.empty()) text += "?" + reference.m_query;
    if (!reference.m_fragment.empty()) text += "#" + reference.m_fragment;
    return normalize(URI(text));
}

URI URI::normalize(const URI& uri) {
    const std::vector<std::string> segments = uri.getPathSegments();
    std::vector<std::string> out;
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string& s = segments[i];
        if (s == ".") continue;
        // A ".." removes the segment before it, but not another ".." and not the empty first
        // segment that stands for the leading "/". The segments "", "a", "..", "b" therefore give
        // "/b", while "/../x" keeps its "..".
        if (s == ".." && !out.empty() && out.back() != ".." && !out.back().empty()) {
            out.pop_back();
            continue;
        }
        // Inner empty segments, from doubled slashes, are dropped. The first and last are kept
        // because they carry the leading and trailing "/".
        if (i == 0 || !s.empty() || i + 1 == segments.size()) out.push_back(s);
    }
    std::string text;
    if (!uri.m_scheme.empty()) text += uri.m_scheme + ":";
    // With a scheme, "//" is written even for an empty authority; "file:/x" would be parsed as
    // opaque and lose its path.
    if (!uri.m_authority.empty() || !uri.m_scheme.empty()) text += "//" + uri.m_authority;
    for (size_t i = 0; i < out.size(); ++i)
        text += (i ? "/" : "") + out[i];
    if (!uri.m_query.empty()) text += "?" + uri.m_query;
    if (!uri.m_fragment.empty()) text += "#" + uri.m_fragment;
    return URI(text);
}

} // namespace io
