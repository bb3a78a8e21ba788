#pragma once

#include "CoreTestSupport.h"

#include <string>
#include <vector>

namespace glimmotv::test {

// The channel's ERROR lines among what the recorder kept, in order.
inline std::vector<std::string> channelErrorLines(nbx::test::LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records())
        if (record.tag == "GlimmoTV" && record.level == lang::log::ERROR) lines.push_back(record.message);
    return lines;
}

} // namespace glimmotv::test
