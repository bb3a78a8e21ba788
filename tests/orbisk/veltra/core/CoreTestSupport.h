#pragma once

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nbx::test {

// Keeps the log records made while it lives, from any thread.
class LogRecorder : public lang::log::Listener {
public:
    LogRecorder() { lang::log::addListener(this); }
    ~LogRecorder() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& r) override {
        std::lock_guard lock(m_mutex);
        m_records.push_back(r);
    }
    std::vector<lang::log::Record> records() {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }
    // The messages of WARNING or worse, in order.
    std::vector<std::string> warnings() {
        std::vector<std::string> lines;
        for (const auto& r : records())
            if (r.level <= lang::log::WARNING) lines.push_back(r.message);
        return lines;
    }

private:
    std::mutex m_mutex;
    std::vector<lang::log::Record> m_records;
};

// Spins until pred holds; workers that end on their own give no signal to wait on.
inline bool eventually(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// One frame of the default event processor, as the game's frame runs it.
inline void frame(float dt = 1.0f / 30) {
    lang::event::EventProcessor::updateDefault(dt);
}

// Sets TZ for one test and puts back what was there.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::string m_old;
};

// Strings appended from several threads.
class Trace {
public:
    void add(const std::string& entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

} // namespace nbx::test
