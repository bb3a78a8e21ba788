/*
 * Parses the input as a location track and checks either the coordinates it yields or the wording
 * of the refusal.
 */
#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "pf/linux/SystemLocation.h"

#include <cmath>

// A track either loads with every position on the globe, or is refused with a message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        for (const pf::linux::TrackPoint& point : pf::linux::SimulatedLocation::parseTrack(text, "track")) {
            // A point that carries an error code has no position to check.
            if (point.errorCode) continue;
            // Both comparisons are false for NaN, so a NaN coordinate fails here too.
            fuzz::check(std::fabs(point.coordinate.latitude) <= 90 &&
                            std::fabs(point.coordinate.longitude) <= 180,
                        "positions are on the globe");
        }
    } catch (const lang::Exception& e) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        fuzz::check(std::string(e.what()).rfind("track line ", 0) == 0, "errors name the line",
                    "track line N: ...", e.what());
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The second point sits exactly on the limits, -90 and 180, which the check admits.
    seeds.add("points", "{\"latitude\":52.5,\"longitude\":13.4}\n\n{\"latitude\":-90,\"longitude\":180}\n");
    seeds.add("error", "{\"error\":1,\"description\":\"denied\"}\n{\"latitude\":0,\"longitude\":0}");
    seeds.word("\"latitude\"");
    seeds.word("\"longitude\"");
    seeds.word("\"error\"");
}
