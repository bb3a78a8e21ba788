#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace glimmotv::test {

// Sets the local zone for one test and restores the previous one.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        const char* saved = std::getenv("TZ");
        m_had = saved != nullptr;
        if (saved) m_saved = saved;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (m_had)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    bool m_had = false;
    std::string m_saved;
};

// The Unix time of a local wall-clock time.
inline long localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<long>(std::mktime(&tm));
}

} // namespace glimmotv::test
