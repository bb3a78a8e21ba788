/*
 * Passes URLs and program schemes to the desktop after checking their form. Both opening paths
 * validate first and then meet in open(), which uses the installed opener or, without one,
 * xdg-open. The result is whatever that handler reports.
 */
#include "pf/Launcher.h"

#include "lang/Log.h"
#include "xdg/XdgMime.h"
#include "xdg/XdgOpen.h"

#include <cctype>

namespace pf {
namespace {

Launcher::Opener& opener() {
    static Launcher::Opener installed;
    return installed;
}

// Only the URL is lowered, so scheme must be given in lower case. "HTTPS:x" fails against http,
// since 'S' stands where ':' is due.
bool hasScheme(const std::string& url, const char* scheme) {
    size_t i = 0;
    for (; scheme[i]; ++i)
        if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return i < url.size() && url[i] == ':';
}

bool hasNoBlanksOrControls(const std::string& text) {
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

bool open(const std::string& url) {
    return opener() ? opener()(url) : xdg::openWithXdgOpen(url);
}

} // namespace

bool Launcher::isAllowedURL(const std::string& url) {
    return hasNoBlanksOrControls(url) &&
           (hasScheme(url, "http") || hasScheme(url, "https") || hasScheme(url, "mailto"));
}

bool Launcher::isValidScheme(const std::string& scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (unsigned char c : scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool Launcher::openURL(const std::string& url) {
    if (!isAllowedURL(url)) {
        KESTRA_LOG("", lang::log::WARNING, "Refused to open URL %s", url.c_str());
        return false;
    }
    return open(url);
}

bool Launcher::openProgram(const std::string& scheme) {
    if (!isValidScheme(scheme)) {
        KESTRA_LOG("", lang::log::WARNING, "Refused to open program scheme %s", scheme.c_str());
        return false;
    }
    // The scheme was checked above, so it cannot carry its own ':' or '/' into the URL.
    return open(scheme + "://open");
}

// Scheme "game" with suffix "beta" looks up x-scheme-handler/game-beta; an empty answer counts as
// no handler.
bool Launcher::canOpenProgram(const std::string& scheme, const std::string& suffix) {
    const std::string probed = suffix.empty() ? scheme : scheme + "-" + suffix;
    if (!isValidScheme(scheme) || !isValidScheme(probed)) return false;
    const auto handler = xdg::queryDefaultWithXdgMime("x-scheme-handler/" + probed);
    return handler && !handler->empty();
}

// An empty function brings xdg-open back.
void Launcher::setOpener(Opener replacement) {
    opener() = std::move(replacement);
}

} // namespace pf
