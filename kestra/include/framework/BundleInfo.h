#pragma once

#include <string>
#include <vector>

namespace framework {

// What the bundle's "Info.json" says about the application.
struct BundleInfo {
    std::string identifier;
    std::string version;
    // The name a user sees (the window's title): "displayName", else the identifier.
    std::string displayName;
    std::vector<std::string> urlSchemes;

    // Throws lang::Exception naming the file and what is wrong with it.
    static BundleInfo parse(const std::string& text);
    static BundleInfo read(const std::string& bundleRoot);
};

} // namespace framework
