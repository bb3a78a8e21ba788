/*
 * Checks how the location manager passes its settings and regions to the system manager, and how
 * positions, region crossings and errors come back to listeners. A simulated service takes the
 * place of a real one: it is fed single positions or a track of JSON lines, of which each step()
 * plays one entry. Its state is shared by the whole process, so the fixture resets it before and
 * after each test. Until a track is set, location counts as unsupported.
 */
#include "PfTestSupport.h"
#include "pf/LocationManager.h"

#include <gmock/gmock.h>

namespace pf::test {
namespace {

using linux::SimulatedLocation;
using linux::SystemLocationManager;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes the different callbacks into one list, so that their order can be compared too.
// std::to_string prints six decimals, so 0.0009 reads as 0.000900.
class Recorder : public LocationListener {
public:
    void onLocationDenied() override { heard.push_back("denied"); }
    void onLocationChanged(const GeoCoordinate& c) override {
        heard.push_back("at " + std::to_string(c.latitude) + "," + std::to_string(c.longitude));
    }
    void onRegionEntered(const Region& r) override { heard.push_back("entered " + std::to_string(r.id)); }
    void onRegionExited(const Region& r) override { heard.push_back("exited " + std::to_string(r.id)); }

    std::vector<std::string> heard;
};

class LocationTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        SimulatedLocation::reset();
    }
    void TearDown() override {
        SimulatedLocation::reset();
        TempRoots::TearDown();
    }
};

// About 100 metres north of the origin per step.
GeoCoordinate north(double metres) {
    // The divisor is the length of one degree of latitude in metres, so north(100) is about 0.0009
    // degrees.
    return {metres / 111194.9, 0};
}

TEST_F(LocationTest, UnknownUntilAPositionArrives) {
    EXPECT_FALSE(LocationManager::isSupported());
    EXPECT_TRUE(LocationManager::isGpsAvailable());
    LocationManager manager;
    EXPECT_EQ(manager.getStatus(), 0);
    // 1000 lies outside the range of both latitude and longitude, so it cannot be mistaken for a
    // real position.
    EXPECT_EQ(manager.currentLocation().latitude, 1000);
    EXPECT_EQ(manager.currentLocation().longitude, 1000);
    EXPECT_EQ(manager.systemManager().desiredAccuracy(), SystemLocationManager::ACCURACY_HUNDRED_METERS);
    EXPECT_EQ(manager.systemManager().distanceFilter(), 100);

    // Even a track without entries is enough to make the service count as supported.
    SimulatedLocation::useTrack({});
    EXPECT_TRUE(LocationManager::isSupported());
    SimulatedLocation::deliverPosition({52.5, 13.4});
    // Only a manager that is updating hears it; a new one starts from the service's last position.
    EXPECT_EQ(manager.getStatus(), 0);
    LocationManager later;
    EXPECT_EQ(later.currentLocation().latitude, 52.5);
}

TEST_F(LocationTest, DistanceFilterAndAccuracyLevels) {
    LocationManager manager;
    // Filters below one metre all become -1, as 0.5 does; from 1 upwards the value is passed on as
    // given.
    const std::pair<float, double> filters[] = {{0.5f, -1}, {0, -1}, {-3, -1}, {1, 1}, {250, 250}};
    for (const auto& [given, used] : filters) {
        manager.setDistanceFilter(given);
        EXPECT_EQ(manager.systemManager().distanceFilter(), used) << given;
    }
    // Levels other than 0, 1 and 2 fall back to the hundred metres of level 1.
    const std::pair<int32_t, double> levels[] = {{0, SystemLocationManager::ACCURACY_KILOMETER},
                                                 {1, SystemLocationManager::ACCURACY_HUNDRED_METERS},
                                                 {2, SystemLocationManager::ACCURACY_BEST},
                                                 {5, SystemLocationManager::ACCURACY_HUNDRED_METERS},
                                                 {-1, SystemLocationManager::ACCURACY_HUNDRED_METERS}};
    for (const auto& [level, accuracy] : levels) {
        manager.setAccuracy(level);
        EXPECT_EQ(manager.systemManager().desiredAccuracy(), accuracy) << level;
    }
}

TEST_F(LocationTest, RegionsRoundTripAndTheLimitIsTheService) {
    const Region region{42, {48.1, 11.5}, 150};
    const linux::CircularRegion converted = LocationManager::toCLCircularRegion(region);
    EXPECT_EQ(converted.identifier, "42");
    EXPECT_EQ(converted.radius, 150);
    const Region back = LocationManager::toRegion(converted);
    EXPECT_EQ(back.id, 42);
    EXPECT_EQ(back.radius, 150);
    EXPECT_EQ(back.center.latitude, 48.1);
    // The radius is clamped, since converting a double beyond the range of int32_t is undefined in
    // C++. An identifier with too many digits for int64_t gives the id 0.
    EXPECT_EQ(LocationManager::toRegion({"x", {}, 1e12}).radius, INT32_MAX);
    EXPECT_EQ(LocationManager::toRegion({"99999999999999999999", {}, 1}).id, 0);

    LocationManager manager;
    std::vector<Region> regions;
    // Ids 0 to 20 make 21 regions, one too many: the last is reported as failed and the count
    // stays at the maximum. The info line counts the regions asked for, not those accepted.
    for (int64_t id = 0; id <= 20; ++id)
        regions.push_back({id, {0, 0}, 100});
    LogCapture log;
    manager.startMonitoringForRegions(regions);
    EXPECT_EQ(manager.numOfMonitoredRegions(), LocationManager::maxNumOfMonitoredRegions());
    EXPECT_TRUE(log.has(lang::log::ERROR, "monitoringDidFailForRegion: 20"));
    EXPECT_TRUE(log.has(lang::log::INFO, "startMonitoringForRegions: number of regions to monitor: 21"));
    manager.stopMonitoringAllRegions();
    EXPECT_EQ(manager.numOfMonitoredRegions(), 0u);
}

TEST_F(LocationTest, TrackFileDrivesUpdatesRegionsAndDenial) {
    // Steps of 0.0009 degrees are about 100 metres. Region 7 has its centre 100 metres north and a
    // radius of 50, so the second point lies inside it, and the points at 0 and 200 metres lie
    // outside. The point at 0.00091 is only about one metre from the one before, below the filter
    // of 10. The blank line is not an entry and takes no step.
    writeFile(dir + "track.json", "{\"latitude\":0.0,\"longitude\":0}\n"
                                  "\n"
                                  "{\"latitude\":0.0009,\"longitude\":0}\n"
                                  "{\"latitude\":0.00091,\"longitude\":0}\n"
                                  "{\"latitude\":0.0018,\"longitude\":0}\n"
                                  "{\"error\":0,\"description\":\"no fix\"}\n"
                                  "{\"latitude\":0.0027,\"longitude\":0}\n"
                                  "{\"error\":1,\"description\":\"denied\"}\n"
                                  "{\"latitude\":0.0036,\"longitude\":0}\n");
    SimulatedLocation::useTrackFile(dir + "track.json");
    Recorder first, second;
    LocationImpl owner{{&first, &second}};
    LocationManager manager(10, 2, &owner);
    manager.startMonitoringForRegions({{7, north(100), 50}});
    manager.startUpdating();
    LogCapture log;
    // Plays 0, 0.0009 and 0.00091. The filtered third point does not change the current location
    // either, which stays at 0.0009.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SimulatedLocation::step());
    EXPECT_EQ(manager.getStatus(), 1);
    EXPECT_NEAR(manager.currentLocation().latitude, 0.0009, 1e-12);
    // These two steps play 0.0018 and the error with code 0. That error sets the status back to 0
    // but does not end the updates, as 0.0027 is still heard afterwards.
    ASSERT_TRUE(SimulatedLocation::step());
    ASSERT_TRUE(SimulatedLocation::step());
    EXPECT_EQ(manager.getStatus(), 0);
    EXPECT_TRUE(log.has(lang::log::ERROR, "Error: no fix"));
    // step() returns false once the track has run out.
    while (SimulatedLocation::step()) {
    }
    // The third point is within the distance filter; the one after the denial is never heard.
    const auto expected = ElementsAre("at 0.000000,0.000000", "at 0.000900,0.000000", "entered 7",
                                      "at 0.001800,0.000000", "exited 7", "at 0.002700,0.000000", "denied");
    // A position is reported before the region event it causes, and both listeners hear the same
    // sequence. The denial also ends updating, so 0.0036 is played to nobody.
    EXPECT_THAT(first.heard, expected);
    EXPECT_THAT(second.heard, expected);
    EXPECT_EQ(manager.getStatus(), 0);
    EXPECT_FALSE(manager.systemManager().isUpdating());
}

TEST_F(LocationTest, HaversineDistance) {
    EXPECT_NEAR(linux::haversineDistance({0, 0}, {1, 0}), 111195, 1);
    // Half the equator is 180 degrees of about 111195.08 metres each, which gives 20015114.
    EXPECT_NEAR(linux::haversineDistance({0, 0}, {0, 180}), 20015114, 1);
    EXPECT_EQ(linux::haversineDistance({10, 10}, {10, 10}), 0);
}

TEST_F(LocationTest, BadTrackLinesAreNamed) {
    const std::string good = "{\"latitude\":1,\"longitude\":2}";
    // Where a message ends after the prefix, the rest of the text is left open and only the line
    // number is checked.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"not json", "track line 2: "},
        {"[1,2]", "track line 2: not a JSON object"},
        {"{\"latitude\":1}", "track line 2: \"longitude\" must be a number"},
        {"{\"latitude\":\"1\",\"longitude\":2}", "track line 2: \"latitude\" must be a number"},
        {"{\"latitude\":90.5,\"longitude\":2}", "track line 2: \"latitude\" must be from -90 to 90"},
        {"{\"latitude\":1,\"longitude\":-181}", "track line 2: \"longitude\" must be from -180 to 180"},
        {"{\"latitude\":1e999,\"longitude\":2}", "track line 2: "},
        {"{\"error\":1.5}", "track line 2: \"error\" must be a whole number"},
        {"{\"error\":\"denied\"}", "track line 2: \"error\" must be a whole number"},
        {"{\"latitude\":1,\"longitude\":2", "track line 2: "},
    };
    for (const auto& c : cases) {
        // The bad line stands between two good ones, so the reported number has to be 2, counted
        // from 1.
        const std::string text = good + "\n" + c.line + "\n" + good;
        EXPECT_THAT(thrownText<lang::Exception>([&] { SimulatedLocation::parseTrack(text, "track"); }),
                    ::testing::StartsWith(c.message))
            << c.line;
    }
    // A carriage return at the end of a line is tolerated, and empty or blank lines give no
    // entries, so two remain.
    EXPECT_EQ(SimulatedLocation::parseTrack(good + "\r\n\n  \n" + good, "track").size(), 2u);

    writeFile(dir + "bad.json", good + "\n{}\n");
    // An object without "error" is read as a position, and latitude is checked before longitude.
    // The file's path takes the place of the track name.
    EXPECT_EQ(thrownText<lang::Exception>([&] { SimulatedLocation::useTrackFile(dir + "bad.json"); }),
              dir + "bad.json line 2: \"latitude\" must be a number");
    // A track that fails to load is not put to use, so the service stays unsupported.
    EXPECT_FALSE(LocationManager::isSupported());
    EXPECT_THAT(thrownText<lang::Exception>([&] { SimulatedLocation::useTrackFile(dir + "missing.json"); }),
                ::testing::StartsWith("Cannot read track file " + dir + "missing.json"));
    EXPECT_FALSE(LocationManager::isSupported());
}

} // namespace
} // namespace pf::test
