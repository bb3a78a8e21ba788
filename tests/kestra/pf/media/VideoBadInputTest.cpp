/*
 * Feeds the player damaged, absurd, cut and sound movies, from the bundle and from a local HTTP
 * server, and checks the reason code of the finish event: 6 for input that cannot be played or
 * ends early, 0 for a movie that plays through. Each test first puts its bytes in place, as a
 * bundle file or a server handler, then finishReason() plays the path in virtual time. The
 * listener is reset at the start of each such run, so one test can play several movies on the same
 * player and event counts belong to the latest.
 */
#include "PlayerFixture.h"
#include "kestra/net/TestServer.h"

#include <fstream>
#include <iterator>
#include <memory>

namespace pf::test {
namespace {

class VideoBadInputTest : public PlayerFixture {
protected:
    // The clip is encoded to disk and read back whole, in binary mode, so that tests can alter or
    // serve its bytes from memory.
    std::string readClip() {
        clip("good.mp4", 0.4);
        std::ifstream in(bundle.root() + "/good.mp4", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Plays path to its end and answers the finish reason.
    int finishReason(const std::string& path) {
        listener.events.clear();
        // No test expects -1, so a run that reports no finish cannot pass with the reason of the
        // movie before it.
        listener.reason = -1;
        player.setVideo(path, 0);
        player.play();
        // The playlist event follows the finished event, so the reason is set by the time this
        // holds. EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(runUntil([&] { return listener.count("playlist") == 1; })) << path;
        return listener.reason;
    }
};

TEST_F(VideoBadInputTest, DamagedFilesFinishWithReasonSix) {
    const std::string good = readClip();
    // Inverts bytes 0, 7, 14 and so on, so the damage reaches the container's headers as well as
    // its pictures.
    std::string flipped = good;
    for (size_t i = 0; i < flipped.size(); i += 7)
        flipped[i] = static_cast<char>(~flipped[i]);
    // A fixed formula instead of random numbers gives the same bytes on each run: byte 0 is 0 and
    // byte 1 is 187, the low eight bits of 2654435761 >> 13.
    std::string garbage(4096, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last two are YUV4MPEG2 streams under an .mp4 name: one header claims pictures of 100000
    // x 100000 but only 64 bytes follow, the other claims 0 x 0 with no data at all.
    const Case cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 32)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"every seventh byte flipped", flipped},
        {"garbage", garbage},
        {"absurd frame size",
         "YUV4MPEG2 W100000 H100000 F25:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(64, 'x')},
        {"zero frame size", "YUV4MPEG2 W0 H0 F25:1 Ip A1:1 C420jpeg\nFRAME\n"},
    };
    for (const Case& c : cases) {
        // The address difference is the case's index, which works only because c is a reference
        // into the array. The first case becomes bad0.mp4.
        const std::string name = std::string("bad") + std::to_string(&c - cases) + ".mp4";
        bundle.write(name, c.bytes);
        EXPECT_EQ(finishReason("file:" + name), 6) << c.name << ": " << listener.joined();
    }
}

// With its index first a cut file opens and plays what it holds; then it is as damaged as any other.
TEST_F(VideoBadInputTest, ACutMovieThatOpensPlaysWhatItHoldsAndFinishesWithReasonSix) {
    writeColourBarClip(bundle.root() + "/whole.mp4", 64, 48, 2, 10, true, true);
    std::ifstream in(bundle.root() + "/whole.mp4", std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The uncut file has to end with 0 first; otherwise a 6 below would not show that the cut
    // caused it.
    EXPECT_EQ(finishReason("file:whole.mp4"), 0) << listener.joined();
    for (const double kept : {0.6, 0.9}) {
        SCOPED_TRACE(kept);
        bundle.write("cut.mp4",
                     whole.substr(0, static_cast<size_t>(static_cast<double>(whole.size()) * kept)));
        EXPECT_EQ(finishReason("file:cut.mp4"), 6) << listener.joined();
        EXPECT_EQ(listener.count("started"), 1u);
        // It ends where its pictures do, not at the length its header gives.
        EXPECT_GT(listener.position, 0.2f);
        EXPECT_LT(listener.position, listener.duration - 0.1f);
    }
}

// A Matroska file cut short, as a broken-off download leaves it, served as it is: its clusters claim more
// than the file holds.
TEST_F(VideoBadInputTest, ACutMatroskaMovieFromAServerFinishesWithReasonSix) {
    writeColourBarClip(bundle.root() + "/whole.mkv", 64, 48, 4, 10, true);
    std::ifstream in(bundle.root() + "/whole.mkv", std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The handler keeps its own copy: it may still run as the test ends.
    const auto cut = std::make_shared<const std::string>(whole.substr(0, whole.size() / 20));
    net::test::TestServer server;
    // The response is complete in itself, as its length is that of the cut bytes. Only the file's
    // own structure tells that something is absent.
    server.server().Get("/cut.mkv", [cut](const httplib::Request&, httplib::Response& res) {
        res.set_content(*cut, "video/x-matroska");
    });
    server.start();
    EXPECT_EQ(finishReason(server.url("/cut.mkv")), 6) << listener.joined();
}

TEST_F(VideoBadInputTest, AServerSendingGarbageFinishesWithReasonSix) {
    net::test::TestServer server;
    server.server().Get("/movie.mp4", [](const httplib::Request&, httplib::Response& res) {
        std::string body(20000, '\0');
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>((i * 40503u) >> 7);
        // Status and content type both promise a movie, so the failure can only come from the
        // bytes.
        res.set_content(body, "video/mp4");
    });
    server.server().Get("/missing.mp4",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.start();
    EXPECT_EQ(finishReason(server.url("/movie.mp4")), 6);
    EXPECT_EQ(finishReason(server.url("/missing.mp4")), 6);
}

TEST_F(VideoBadInputTest, ANetworkMovieStreamsAndPlaysThrough) {
    const std::string good = readClip();
    net::test::TestServer server;
    server.server().Get("/movie.mp4", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(good, "video/mp4");
    });
    server.start();
    // The counterpart to the failures above: a sound file over the same kind of server has to
    // start once and end with 0.
    EXPECT_EQ(finishReason(server.url("/movie.mp4")), 0) << listener.joined();
    EXPECT_EQ(listener.count("started"), 1u);
}

} // namespace
} // namespace pf::test
