/*
 * Follows avatar pictures from the friend list to JPEG files in the cache, against a fake backend.
 * getFriendAvatars asks for the list, then for account info, and a Facebook id found there leads
 * to a picture request, which PictureHost answers with a redirect to the bytes. Other tests enter
 * later and hand queueAvatarDownload a direct address. Downloads advance as frames run, so the
 * tests wait with framesUntil and then compare the requests seen, the files on disk, the script
 * calls and the log. SetUp points the shared social graph address at the backend, and TearDown
 * puts it back.
 */
#include "PlayFabFixture.h"

#include "gamelua/Login.h"
#include "img/ImageReader.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayInputStream.h"
#include "io/ByteArrayOutputStream.h"
#include "playfab/Avatars.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using nbx::test::PlayFabService;
using playfab_test::PlayFabTest;

const char* const ACCOUNT_INFO = "/Client/GetAccountInfo";
const char* const FRIENDS = "/Client/GetFriendsList";

// A 16 x 16 picture of smooth gradients, as A8R8G8B8 words.
std::vector<uint32_t> sourcePixels() {
    std::vector<uint32_t> pixels(16 * 16);
    // The values stay within a byte, so no channel carries into its neighbour: red runs from 40 to
    // 15 * 12 + 40 = 220, green from 30 to 15 * 12 + 30 = 210, blue stays 0x80 and alpha 0xFF.
    // Pixel (0, 0) is 0xFF281E80.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            pixels[y * 16 + x] = 0xFF000080u | (x * 12 + 40) << 16 | (y * 12 + 30) << 8;
    return pixels;
}

// Encodes the same gradients in either format, so a JPEG and a PNG source can be checked against
// one set of pixels. The string is built from an iterator range because encoded pictures contain
// zero bytes, at which a C string would end.
std::string encoded(io::FileFormat format) {
    const std::vector<uint32_t> pixels = sourcePixels();
    lang::Ptr<io::ByteArrayOutputStream> out(new io::ByteArrayOutputStream);
    img::ImageWriter::write(*out, format, pixels.data(), 16, 16, SurfaceFormat(SurfaceFormat::A8R8G8B8));
    const auto& bytes = out->buffer();
    return std::string(bytes.begin(), bytes.end());
}

// The pictures on the fake backend: "/<facebook id>/picture" redirects (302) to "/final/<name>", which
// serves what the test put there; a name never put answers 404. The most served at once is counted.
class PictureHost {
public:
    explicit PictureHost(nbx::test::FakeBackend& backend) : m_backend(backend) {}
    void put(const std::string& name, std::string bytes) {
        // The handlers run after put has returned, so they hold their own copies of this path and
        // of the picture bytes.
        const std::string final = "/final/" + name;
        m_backend.endpoint("GET", "/" + name + "/picture", nbx::test::FakeBackend::Access::Open,
                           [final](const nbx::test::Seen&) {
                               return nbx::test::Reply{302, "", "text/plain", {{"Location", final}}};
                           });
        // Capturing this gives the handler the two counters, so the host must neither move nor go
        // away while the backend can still serve a picture.
        m_backend.endpoint("GET", final, nbx::test::FakeBackend::Access::Open,
                           [this, bytes = std::move(bytes)](const nbx::test::Seen&) {
                               // The result of the increment counts this request too: two handlers
                               // running together see 1 and 2.
                               const int inside = ++now;
                               int seen = most.load();
                               // Raises most to inside without a lock. A failed exchange loads the
                               // current value into seen, so the loop ends either when this
                               // handler has stored its number or when another one has stored a
                               // number at least as large.
                               while (seen < inside && !most.compare_exchange_weak(seen, inside)) {
                               }
                               --now;
                               return nbx::test::Reply{200, bytes, "image/jpeg"};
                           });
    }
    // The picture requests in their order.
    std::vector<std::string> paths() const {
        // Takes GET requests alone, which leaves out the POST calls of the client API. A
        // redirected picture appears twice, first as its "/picture" path and then as its "/final/"
        // path.
        std::vector<std::string> paths;
        for (const nbx::test::Seen& seen : m_backend.seen())
            if (seen.method == "GET") paths.push_back(seen.path);
        return paths;
    }
    // Points straight at the bytes and skips the redirect, so a download from here adds one path
    // to paths(), not two.
    std::string url(const std::string& name) const { return m_backend.base() + "/final/" + name; }
    // Gives the token of the last GET that carried one, or an empty string. The 13 is the length
    // of "access_token=": for "access_token=T&x=1" the '&' is at 14, so 14 - 0 - 13 = 1 character
    // is taken. Without a '&' the length becomes huge and substr stops at the end of the query.
    std::string lastToken() const {
        std::string token;
        for (const nbx::test::Seen& seen : m_backend.seen()) {
            const size_t at = seen.query.find("access_token=");
            if (seen.method == "GET" && at != std::string::npos)
                token = seen.query.substr(at + 13, seen.query.find('&', at) - at - 13);
        }
        return token;
    }
    // The highest number of picture handlers seen running at once. Atomic, as the handlers may run
    // on other threads than the test that reads it.
    std::atomic<int> most{0};

private:
    nbx::test::FakeBackend& m_backend;
    std::atomic<int> now{0};
};

class PlayFabFriendsTest : public PlayFabTest {
protected:
    void SetUp() override {
        PlayFabTest::SetUp();
        // Runs after the base SetUp, and the trailing slash matters: the public address that
        // TearDown restores ends in one too, so ids can follow it directly.
        gamelua::setSocialGraphAddress(backend.base() + "/");
    }
    void TearDown() override {
        backend.release();
        // A running download is waited for before the base class takes its parts down, so that it
        // doesn't work on beyond the test.
        playFab->getAvatars().waitForDownload();
        gamelua::setSocialGraphAddress("https://graph.facebook.com/");
        PlayFabTest::TearDown();
    }
    // The name ends in .jpg whatever the source was, since a PNG picture is stored as JPEG as
    // well. Id "F1" gives "fbAvatarCache/avatarF1.jpg" below the cache folder.
    std::string cached(const std::string& id) { return cache + "fbAvatarCache/avatar" + id + ".jpg"; }
    // True also for an avatar queued with an empty address, which has no file; use
    // exists(cached(id)) to ask about the file.
    bool downloaded(const std::string& id) {
        const std::vector<std::string> ids = playFab->getAvatars().downloadedIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // Frames until no download waits or runs.
    bool downloadsDone() {
        return framesUntil([&] {
            frame();
            return !playFab->getAvatars().downloading() && pendingCount() == 0;
        });
    }
    size_t pendingCount() {
        // A queued avatar starts on the next frame, so one more frame shows whether any wait.
        frame();
        return playFab->getAvatars().downloading() ? 1 : 0;
    }
    int picturesServed() {
        int n = 0;
        for (const std::string& path : pictures.paths())
            n += path.rfind("/final/", 0) == 0;
        return n;
    }

    PictureHost pictures{backend};
};

TEST_F(PlayFabFriendsTest, friendsLeadToTheirPictures) {
    logIn();
    const std::string me = playFab->getPlayFabId();
    // Five entries, of which three have a usable id. The second has no id at all, and the last
    // holds a slash and, through the JSON escape, a newline, so neither may lead to an account
    // request.
    backend.script("POST", FRIENDS,
                   {{200, PlayFabService::ok(R"({"Friends":[{"FriendPlayFabId":"F1"},{"TitleDisplayName":"x"},)"
                                             R"({"FriendPlayFabId":"F2"},{"FriendPlayFabId":"F3"},)"
                                             R"({"FriendPlayFabId":"F/4\n"}]})")}});
    service.setFacebookId("F1", "101");
    service.setFacebookId("F2", "102");
    // F3 has no Facebook account.
    pictures.put("101", encoded(io::FILEFORMAT_JPG));
    // F2's picture is a PNG on purpose: the checks below then prove that it was converted, not
    // just copied to disk.
    pictures.put("102", encoded(io::FILEFORMAT_PNG));
    playFab->getFriendAvatars("SECRET-TOKEN");
    ASSERT_TRUE(framesUntil([&] {
        frame();
        return downloaded("F1") && downloaded("F2");
    }));
    EXPECT_EQ(backend.seen("POST", FRIENDS)[0].body, R"({"IncludeSteamFriends": false})");
    std::vector<std::string> bodies;
    for (const nbx::test::Seen& seen : backend.seen("POST", ACCOUNT_INFO))
        bodies.push_back(seen.body);
    // Sorted because the order of the account requests is no part of what is tested. Comparing the
    // whole list also shows that the two unusable entries caused no request.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"PlayFabId": "F1"})", R"({"PlayFabId": "F2"})",
                                                R"({"PlayFabId": "F3"})"}));
    EXPECT_EQ(pictures.lastToken(), "SECRET-TOKEN");
    for (const char* id : {"F1", "F2"}) {
        SCOPED_TRACE(id);
        std::ifstream file(cached(id), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        ASSERT_GE(bytes.size(), 2u);
        // FF D8 are the first two bytes of a JPEG stream. For F2 they show the conversion from
        // PNG.
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
        lang::Ptr<io::ByteArrayInputStream> stream(new io::ByteArrayInputStream(bytes.data(), bytes.size()));
        img::ImageReader reader(stream, io::FILEFORMAT_JPG);
        // An assertion, not an expectation, because the loop below indexes the pixels by the size
        // of the source.
        ASSERT_EQ(reader.getWidth(), 16u);
        std::vector<uint32_t> pixels;
        reader.readSurface(pixels, SurfaceFormat(SurfaceFormat::A8R8G8B8));
        const std::vector<uint32_t> source = sourcePixels();
        // Keeps the largest difference found in blue, green and red (shifts 0, 8 and 16). Alpha is
        // left out, as JPEG doesn't store it. The limit of 24 leaves room for what lossy encoding
        // changes.
        int worst = 0;
        for (size_t i = 0; i < source.size(); ++i)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int((pixels[i] >> shift) & 0xFF) - int((source[i] >> shift) & 0xFF)));
        EXPECT_LE(worst, 24);
    }
    EXPECT_TRUE(std::filesystem::exists(cache + "fbAvatarCache"));
    // F3 did get an account request, but with no Facebook id in the reply there was no picture to
    // ask for.
    EXPECT_FALSE(downloaded("F3"));
    EXPECT_TRUE(log.has(lang::log::WARNING, "Friends of other shapes are skipped"));
    EXPECT_TRUE(log.has(lang::log::WARNING, "A friend whose id is no plain name is skipped: \"F/4\\x0a\""));
    // The access token is a credential and must not reach the log, whatever the message.
    for (const auto& line : log.lines)
        EXPECT_EQ(line.message.find("SECRET-TOKEN"), std::string::npos) << line.message;
    EXPECT_EQ(calls(), "");
}

TEST_F(PlayFabFriendsTest, friendsRepliesOfEveryKind) {
    logIn();
    // A case scripts the reply to the friend list and, where a friend is usable, to the account
    // request. In "other shapes" a number, a bare string, a numeric id and ids with "../", a
    // backslash or a zero byte must cause no account request. A 401 is told to the scripts with
    // true for errorCode 1002 and with false for 1000.
    const struct {
        const char* name;
        std::vector<nbx::test::Answer> friends;
        std::vector<nbx::test::Answer> info;
        // Account requests this case should add; 0 means that the friend list already ended the
        // matter.
        size_t infoRequests;
        // The script calls expected, or an empty string if the scripts should hear nothing.
        const char* heard;
    } cases[] = {
        {"empty", {{200, PlayFabService::ok(R"({"Friends":[]})")}}, {}, 0, ""},
        {"401", {{401, R"({"errorCode":1002})"}}, {}, 0, "handleAuthenticationFailure true"},
        {"401 on the account", {{200, PlayFabService::ok(R"({"Friends":[{"FriendPlayFabId":"F1"}]})")}},
         {{401, R"({"errorCode":1000})"}}, 1, "handleAuthenticationFailure false"},
        {"Facebook info a String", {{200, PlayFabService::ok(R"({"Friends":[{"FriendPlayFabId":"F1"}]})")}},
         {{200, PlayFabService::ok(R"({"AccountInfo":{"FacebookInfo":"101"}})")}}, 1, ""},
        {"other shapes", {{200, PlayFabService::ok(R"({"Friends":[5,"F1",{"FriendPlayFabId":7},{"FriendPlayFabId":"../x"},{"FriendPlayFabId":"a\\b"},{"FriendPlayFabId":"a\u0000b"}]})")}},
         {}, 0, ""},
        {"Friends an Object", {{200, PlayFabService::ok(R"({"Friends":{"FriendPlayFabId":"F1"}})")}}, {}, 0, ""},
        {"not JSON", {{200, "<html>"}}, {}, 0, ""},
        {"500", {{500, "{}"}}, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearCalls();
        backend.script("POST", FRIENDS, c.friends);
        backend.script("POST", ACCOUNT_INFO, c.info);
        // The backend's record grows over all cases, so the counts are compared with those taken
        // here.
        const size_t before = requests(ACCOUNT_INFO);
        const size_t friendsBefore = requests(FRIENDS);
        playFab->getFriendAvatars("TOKEN");
        // Waiting for the list request first matters where infoRequests is 0: the next condition
        // would hold at once, before anything had been sent.
        ASSERT_TRUE(framesUntil([&] { return requests(FRIENDS) > friendsBefore; }));
        ASSERT_TRUE(framesUntil([&] { return requests(ACCOUNT_INFO) == before + c.infoRequests; }));
        if (*c.heard) {
            EXPECT_TRUE(framesUntil([&] { return calls() == c.heard; })) << calls();
        } else {
            // A later board's notice: the replies before it were most likely handled by then.
            run("PlayFab.getLeaderboardAsync('Zz', 0, 1, '')");
            ASSERT_TRUE(framesUntil([&] {
                frame();
                return calls().find("notifyLeaderboardAvailable Zz") != std::string::npos;
            }));
            // Takes the last recorded call, the Zz notice, off the list. Whatever is left would
            // have come from the friend replies, so the list must now be empty.
            run("table.remove(gamelua.calls)");
            EXPECT_EQ(calls(), "");
        }
        EXPECT_EQ(pictures.paths().size(), 0u);
    }
    EXPECT_TRUE(log.has(lang::log::WARNING, "A friend's account info of another shape is skipped"));
}

TEST_F(PlayFabFriendsTest, downloadsRunOneAtATimeInQueueOrder) {
    pictures.put("a.jpg", encoded(io::FILEFORMAT_JPG));
    pictures.put("b.png", encoded(io::FILEFORMAT_PNG));
    pictures.put("c.jpg", encoded(io::FILEFORMAT_JPG));
    playFab->queueAvatarDownload("A", pictures.url("a.jpg"));
    playFab->queueAvatarDownload("B", pictures.url("b.png"));
    playFab->queueAvatarDownload("C", pictures.url("c.jpg"));
    // One queued twice is fetched once.
    playFab->queueAvatarDownload("A", pictures.url("a.jpg"));
    // An empty address finishes as downloaded, with neither a request nor a file.
    playFab->queueAvatarDownload("E", "");
    // While physics runs no download may start, so five frames leave the queue untouched.
    game().physicsEnabled = true;
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_FALSE(playFab->getAvatars().downloading());
    game().physicsEnabled = false;
    int frames = 0;
    std::vector<std::string> started;
    ASSERT_TRUE(framesUntil([&] {
        frame();
        ++frames;
        return downloaded("A") && downloaded("B") && downloaded("C") && downloaded("E");
    }));
    // With at most one start per frame, four different ids need four frames or more.
    EXPECT_GE(frames, 4);
    // Three paths for five queue calls: the second A and the empty address of E added none.
    EXPECT_EQ(pictures.paths(), (std::vector<std::string>{"/final/a.jpg", "/final/b.png", "/final/c.jpg"}));
    EXPECT_EQ(pictures.most.load(), 1);
    for (const char* id : {"A", "B", "C"})
        EXPECT_TRUE(exists(cached(id))) << id;
    EXPECT_FALSE(exists(cached("E")));
    // A later run finds the pictures.
    renew();
    // After renew() B counts as downloaded again while the request count stays at 3, so the file
    // on disk was enough.
    playFab->queueAvatarDownload("B", pictures.url("b.png"));
    ASSERT_TRUE(framesUntil([&] {
        frame();
        return downloaded("B");
    }));
    EXPECT_EQ(pictures.paths().size(), 3u);
}

TEST_F(PlayFabFriendsTest, picturesThatAreNoneAreNotStored) {
    std::string huge = encoded(io::FILEFORMAT_PNG);
    // The header's width and height, 20000 each.
    for (size_t at : {16u, 20u}) {
        // A PNG starts with an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type,
        // which puts the width at 16 and the height at 20. Both are big-endian: 00 00 4E 20 is
        // 0x4E20 = 20000.
        huge[at] = 0;
        huge[at + 1] = 0;
        huge[at + 2] = char(0x4E);
        huge[at + 3] = char(0x20);
    }
    const std::string jpeg = encoded(io::FILEFORMAT_JPG);
    pictures.put("text", "no picture at all");
    // A third of the file keeps the JPEG start bytes but loses most of the image data, so a look
    // at the first bytes alone would accept it.
    pictures.put("cut", jpeg.substr(0, jpeg.size() / 3));
    pictures.put("empty", "");
    pictures.put("huge", huge);
    pictures.put("good", jpeg);
    // "missing" was never put, so it fails with a 404 while downloading; the other four arrive and
    // fail as pictures.
    const char* const bad[] = {"missing", "text", "cut", "empty", "huge"};
    for (const char* name : bad)
        playFab->queueAvatarDownload(std::string("id_") + name, pictures.url(name));
    // Queued after the bad ones. As the queue runs in order, a finished id_good means that all of
    // them have been dealt with.
    playFab->queueAvatarDownload("id_good", pictures.url("good"));
    // Refused for its length alone, since the letters are harmless. The log shows it as 61 letters
    // and "...", 64 bytes in all.
    const std::string tooLong(65, 'z');
    for (const std::string& id : {std::string("a/b"), std::string(".."), std::string("a\\b"),
                                  std::string("x.jpg/../../y"), std::string("a\0b", 3), tooLong})
        playFab->queueAvatarDownload(id, pictures.url("good"));
    ASSERT_TRUE(framesUntil([&] {
        frame();
        return downloaded("id_good");
    }));
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        const std::string id = std::string("id_") + name;
        EXPECT_FALSE(downloaded(id));
        EXPECT_FALSE(exists(cached(id)));
        // Names the stage that failed, and the count of 1 shows that a failure is neither repeated
        // nor dropped.
        EXPECT_EQ(log.count("The avatar picture of " + id + " was not stored: the " +
                            (std::string(name) == "missing" ? "download" : "picture") + " failed"),
                  1);
    }
    // Each skipped id named as the log may show it: escaped, at most 64 bytes.
    for (const std::string& shown : {std::string("a/b"), std::string(".."), std::string("a\\x5cb"),
                                     std::string("x.jpg/../../y"), std::string("a\\x00b"), std::string(61, 'z') + "..."})
        EXPECT_EQ(log.count("An avatar whose id is no plain name is skipped: \"" + shown + "\""), 1) << shown;
    // Lists every regular file below the cache folder, so a partly written or temporary file left
    // behind would show up here too.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().string().find("/cache/") != std::string::npos)
            files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"avatarid_good.jpg"});
    // A failed picture is tried again when asked for again.
    pictures.put("text", jpeg);
    playFab->queueAvatarDownload("id_text", pictures.url("text"));
    ASSERT_TRUE(framesUntil([&] {
        frame();
        return downloaded("id_text");
    }));
}

TEST_F(PlayFabFriendsTest, theNativeUserDataWrite) {
    // Without a login there is no ticket: the call fails before sending and tells the scripts
    // about it.
    EXPECT_FALSE(playFab->setUserData("AvatarUrl", "u"));
    EXPECT_EQ(calls(), "handleConnectionError setHeaders");
    EXPECT_TRUE(backend.seen("POST", "/Client/UpdateUserData").empty());
    logIn();
    EXPECT_TRUE(playFab->setUserData("AvatarUrl", "https://x/y?a=\"1\""));
    // The quotation marks must travel escaped, and the service must read back the plain value.
    EXPECT_EQ(backend.seen("POST", "/Client/UpdateUserData").back().body,
              R"({"Data":{"AvatarUrl":"https://x/y?a=\"1\""},"Permission":"Public"})");
    EXPECT_EQ(service.userData(playFab->getPlayFabId()).at("AvatarUrl"), "https://x/y?a=\"1\"");
    // Two answers, used in order by the next two calls. The 500 just returns false; the 401 also
    // tells the scripts.
    backend.script("POST", "/Client/UpdateUserData", {{500, "{}"}, {401, R"({"errorCode":1002})"}});
    EXPECT_FALSE(playFab->setUserData("AvatarUrl", "v"));
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(playFab->setUserData("AvatarUrl", "v"));
    EXPECT_EQ(calls(), "handleAuthenticationFailure true");
}

} // namespace
