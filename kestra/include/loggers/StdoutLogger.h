#pragma once

#include "lang/Log.h"

namespace loggers {

// Prints every log record to standard output while it lives.
class StdoutLogger : public lang::log::Listener {
public:
    StdoutLogger() { lang::log::addListener(this); }
    ~StdoutLogger() override { lang::log::removeListener(this); }
    StdoutLogger(const StdoutLogger&) = delete;
    StdoutLogger& operator=(const StdoutLogger&) = delete;

    void onLog(const lang::log::Record& record) override;
};

} // namespace loggers
