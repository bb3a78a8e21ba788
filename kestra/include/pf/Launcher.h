#pragma once

#include <functional>
#include <string>

namespace pf {

// Hands URLs to the system to open. Only http, https and mailto URLs are passed on.
class Launcher {
public:
    // How an accepted URL is opened; true when it was.
    using Opener = std::function<bool(const std::string& url)>;

    Launcher() = default;

    // False for a refused scheme, which starts nothing.
    bool openURL(const std::string& url);

    // Replaces the system's opener for the whole process (tests record with it); empty restores it.
    static void setOpener(Opener opener);
    static bool isAllowedURL(const std::string& url);
};

} // namespace pf
