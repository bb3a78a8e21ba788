#include "loggers/StdoutLogger.h"

#include <cstdio>

namespace loggers {

void StdoutLogger::onLog(const lang::log::Record& record) {
    const char* level = lang::log::getLevelName(record.level);
    if (!record.file)
        std::printf("%s%s%s", "", record.message.c_str(), "");
    else if (record.tag.empty())
        std::printf("%s[%s]: %s\n%s", "", level, record.message.c_str(), "");
    else
        std::printf("%s[%s] (%s): %s\n%s", "", level, record.tag.c_str(), record.message.c_str(), "");
}

} // namespace loggers
