#include "FuzzSupport.h"
#include "native/ServerTimeStamp.h"

#include <string>

// Time-service replies: any body reads into a date or leaves it alone, with the seconds in range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServerTimeStamp::Date date;
    ServerTimeStamp::readReply(std::string(reinterpret_cast<const char*>(data), size), date);
    fuzz::check(date.secondsToNext >= -1e9f && date.secondsToNext <= 1e9f, "seconds to next stay in range");
    // Advancing any date read from a reply stays defined.
    int32_t day = date.day, month = date.month, year = date.year;
    for (int i = 0; i < 40; ++i)
        ServerTimeStamp::nextDay(day, month, year);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("reply", std::string_view("today,2015-04-09,seconds-to-next,3600"));
    seeds.add("keys last", std::string_view("seconds-to-next,12,today"));
    seeds.add("short date", std::string_view("today,2015-4-9,"));
    seeds.word("today");
    seeds.word("seconds-to-next");
}
