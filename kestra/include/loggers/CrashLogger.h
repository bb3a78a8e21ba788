#pragma once

#include "lang/Log.h"

#include <atomic>
#include <cstdint>
#include <string>

// Keeps the AUDIT and ERROR records of the process in an unnamed file, so that a crash callback
// can copy them into the crash description file with plain system calls.
class CrashLogger : public lang::log::Listener {
public:
    // Creates the record file in folder; io::IOException when that fails.
    explicit CrashLogger(const std::string& folder);
    ~CrashLogger() override;
    CrashLogger(const CrashLogger&) = delete;
    CrashLogger& operator=(const CrashLogger&) = delete;

    void onLog(const lang::log::Record& record) override;

    // Copies every kept line to fd; safe at crash time.
    void copyLog(int fd);

    // Records for the description file at path from now on, replacing the current recorder; the new
    // recorder and a copy of the path stay until the process ends.
    static void install(std::string path);
    // Writes the description file; true when the final close succeeded. Safe in a signal handler,
    // on any thread, also during exit.
    static bool writeCrashReport();

private:
    int m_fd = -1;
    std::atomic<int32_t> m_lockWord{0};
};
