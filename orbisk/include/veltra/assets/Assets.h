#pragma once

#include <cstdint>
#include <string>

namespace nbx {

// Named files of the cloud backend, downloaded into "assets_service/" of app data and kept there.
class Assets {
public:
    // One asset as the server describes it.
    struct Info {
        std::string name;
        // The expected MD5 of the file, as the server writes it.
        std::string hash;
        std::string url;
        int64_t size = 0;
    };
};

} // namespace nbx
