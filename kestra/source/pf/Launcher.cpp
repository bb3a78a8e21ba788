#include "pf/Launcher.h"

#include "lang/Log.h"
#include "xdg/XdgOpen.h"

#include <cctype>

namespace pf {
namespace {

Launcher::Opener& opener() {
    static Launcher::Opener installed;
    return installed;
}

bool hasScheme(const std::string& url, const char* scheme) {
    size_t i = 0;
    for (; scheme[i]; ++i)
        if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return i < url.size() && url[i] == ':';
}

} // namespace

bool Launcher::isAllowedURL(const std::string& url) {
    return hasScheme(url, "http") || hasScheme(url, "https") || hasScheme(url, "mailto");
}

bool Launcher::openURL(const std::string& url) {
    if (!isAllowedURL(url)) {
        KESTRA_LOG("", lang::log::WARNING, "Refused to open URL %s", url.c_str());
        return false;
    }
    return opener() ? opener()(url) : xdg::openWithXdgOpen(url);
}

void Launcher::setOpener(Opener replacement) {
    opener() = std::move(replacement);
}

} // namespace pf
