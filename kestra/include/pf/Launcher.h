#pragma once

#include <functional>
#include <string>

namespace pf {

// Hands URLs to the system to open and starts or probes other programs by their URL schemes. Only
// http, https and mailto URLs are opened; schemes are a letter, then letters, digits, "+", "-" and "." only.
class Launcher {
public:
    // How an accepted URL is opened; true when it was.
    using Opener = std::function<bool(const std::string& url)>;

    Launcher() = default;

    // False for a refused scheme or a URL with blanks or control characters, which starts nothing.
    bool openURL(const std::string& url);
    // Opens scheme + "://open"; true when the system did.
    bool openProgram(const std::string& scheme);
    // Whether a program claims scheme (+ "-" + suffix when the suffix is not empty).
    bool canOpenProgram(const std::string& scheme, const std::string& suffix);

    // Replaces the system's opener for the whole process (tests record with it); empty restores it.
    static void setOpener(Opener opener);
    static bool isAllowedURL(const std::string& url);
    static bool isValidScheme(const std::string& scheme);
};

} // namespace pf
