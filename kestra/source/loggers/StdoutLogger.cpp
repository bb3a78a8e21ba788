#include "loggers/StdoutLogger.h"

#include <cstdio>

namespace loggers {

namespace {

// An optimised build is the one a player runs: the developers' detail stays out of its console.
#ifdef NDEBUG
constexpr bool PRINTS_DEBUG = false;
#else
constexpr bool PRINTS_DEBUG = true;
#endif

} // namespace

void StdoutLogger::onLog(const lang::log::Record& record) {
    if (!PRINTS_DEBUG && (record.level == lang::log::DEBUG || record.level == lang::log::VERBOSE)) return;
    const char* level = lang::log::getLevelName(record.level);
    if (!record.file)
        std::printf("%s%s%s", "", record.message.c_str(), "");
    else if (record.tag.empty())
        std::printf("%s[%s]: %s\n%s", "", level, record.message.c_str(), "");
    else
        std::printf("%s[%s] (%s): %s\n%s", "", level, record.tag.c_str(), record.message.c_str(), "");
}

} // namespace loggers
