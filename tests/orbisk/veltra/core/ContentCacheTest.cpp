/*
 * Checks the cache that downloads URLs into files, or into memory, on a worker thread and reports
 * each finished request as an event. The fixture runs a local HTTP server that counts requests,
 * and a listener that collects the events while the test runs frames. References tie the calls
 * together: cacheContent and cacheData take one, while release, getPath and takeData give one up.
 * Other tests cover trimming to the budget, file naming, and failures of the network and the disk.
 */
#include "veltra/core/ContentCache.h"
#include "CoreTestSupport.h"
#include "io/CacheFileSystem.h"
#include "kestra/io/TempRoots.h"
#include "kestra/net/TestServer.h"
#include "lang/event/EventProcessor.h"
#include "util/Sha1.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nbx::test {
namespace {

namespace fs = std::filesystem;

// One download event as the listener saw it. The thread is kept so a test can check that events
// arrive on its own thread.
struct Finished {
    std::string url;
    bool ok;
    std::thread::id thread;
};

class ContentCacheTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        // Runs on the server's threads while the test reads the counters, hence the lock. Headers
        // are overwritten each time, so only those of the latest request remain.
        auto count = [this](const httplib::Request& request) {
            std::lock_guard lock(m_mutex);
            ++m_requests[request.path];
            m_headers = request.headers;
        };
        auto& s = server.server();
        // The number in the path sets the body length: /sized/5000/blob answers with 5000 bytes of
        // 'b'. The rest of the path only makes URLs distinct.
        s.Get(R"(/sized/(\d+)(/.*)?)", [count](const httplib::Request& rq, httplib::Response& rs) {
            count(rq);
            rs.set_content(std::string(std::stoul(rq.matches[1]), 'b'), "application/octet-stream");
        });
        s.Get(R"(/file/.*)", [count](const httplib::Request& rq, httplib::Response& rs) {
            count(rq);
            rs.set_content("bytes of " + rq.path, "application/octet-stream");
        });
        s.Get("/empty", [count](const httplib::Request& rq, httplib::Response& rs) {
            count(rq);
            rs.status = 200;
        });
        s.Get("/stall", [this, count](const httplib::Request& rq, httplib::Response& rs) {
            // Counted before the stall, so a test can see that the worker has reached this request
            // while it is still held.
            count(rq);
            server.stallUntilReleased();
            rs.set_content("late", "text/plain");
        });
        server.start();
        make(1 << 20);
    }
    void TearDown() override {
        // Must come first: destroying the cache waits for its worker, which may sit in a stalled
        // download and would never return.
        server.released = true;
        m_link = nullptr;
        contentCache = nullptr; // waits for its worker
        server.stop();
        TempRoots::TearDown();
    }

    // A fresh cache of that budget whose events the test records.
    ContentCache& make(uint64_t budget) {
        // The old listener and cache go before the new cache is created, so two caches never share
        // the folder and no event of the old one is recorded.
        m_link = nullptr;
        contentCache = nullptr;
        contentCache = new ContentCache("ads", budget);
        m_link = lang::event::EventProcessor::getDefault()->doListen(
            contentCache->downloadFinished,
            [this](const std::string& url, bool ok) {
                finished.push_back({url, ok, std::this_thread::get_id()});
            },
            true);
        return *contentCache;
    }

    int requests(const std::string& path) {
        std::lock_guard lock(m_mutex);
        // A path that was never requested is inserted with 0, which is the wanted answer.
        return m_requests[path];
    }
    std::string header(const std::string& name) {
        std::lock_guard lock(m_mutex);
        auto it = m_headers.find(name);
        return it == m_headers.end() ? "" : it->second;
    }
    // Runs frames until count download events have arrived.
    const std::vector<Finished>& waitFor(size_t count) {
        // The count is a total since the list was last cleared, not the number of new events, so a
        // test that has already seen two waits for 3 to get one more.
        EXPECT_TRUE(eventually([&] {
            frame();
            return finished.size() >= count;
        }));
        // This is the live list, so later events show up through the same reference.
        return finished;
    }
    // Where the cache keeps the URL's file.
    std::string file(const std::string& url, const std::string& extension = "") {
        // Computed from the URL alone, so tests may call it before the URL has been requested and
        // plant a file there.
        return cache + contentCache->getRelativePath(url, extension);
    }
    static void age(const std::string& path, int seconds) {
        // Moves the modification time into the past; trimming takes the oldest files first by this
        // time.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    }
    static bool hasLog(LogRecorder& log, const std::string& tag, const std::string& message) {
        for (const auto& r : log.records())
            if (r.tag == tag && r.level == lang::log::ERROR && r.message == message) return true;
        return false;
    }

    net::test::TestServer server;
    lang::Ptr<ContentCache> contentCache;
    // Filled by the listener from within frame() on the test's thread, so it needs no lock.
    std::vector<Finished> finished;

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    httplib::Headers m_headers;
    lang::Ptr<lang::event::Link> m_link;
};

TEST_F(ContentCacheTest, OneDownloadForTwoCallsTwoEventsTwoReleases) {
    const std::string url = server.url("/file/photo.png");
    contentCache->cacheContent(url, "");
    // The second call joins the first download but takes its own reference and gets its own event.
    contentCache->cacheContent(url, "");
    const auto& events = waitFor(2);
    for (const Finished& f : events) {
        EXPECT_EQ(f.url, url);
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(requests("/file/photo.png"), 1);
    const std::string path = contentCache->getPath(url);
    EXPECT_EQ(path, io::CacheFileSystem::abspath(contentCache->getRelativePath(url, "")));
    EXPECT_EQ(readFile(path), "bytes of /file/photo.png");
    EXPECT_EQ(path, file(url));
    EXPECT_FALSE(exists(path + ".tmp"));

    contentCache->release(url);
    // One of the two references is left, so the entry still answers.
    EXPECT_EQ(contentCache->getPath(url), path);
    contentCache->release(url);
    EXPECT_EQ(contentCache->getPath(url), ""); // no entry left
    EXPECT_TRUE(exists(path));                 // the file stays
}

TEST_F(ContentCacheTest, AFileFromAnEarlierRunIsNotFetchedAgain) {
    const std::string url = server.url("/file/old.png");
    // The file is placed where the cache will look for this URL; the event then reports success
    // without a request.
    writeFile(file(url), "from before");
    contentCache->cacheContent(url, "");
    const auto& events = waitFor(1);
    EXPECT_TRUE(events[0].ok);
    EXPECT_EQ(requests("/file/old.png"), 0);
    EXPECT_EQ(readFile(contentCache->getPath(url)), "from before");
}

TEST_F(ContentCacheTest, GetPathBeforeTheDownloadFinishedCostsTheReference) {
    const std::string url = server.url("/stall");
    contentCache->cacheContent(url, "");
    // The call gives up the reference although it has no path to return. The download still runs
    // to its end, reports success and leaves the file.
    EXPECT_EQ(contentCache->getPath(url), "");
    server.released = true;
    EXPECT_TRUE(waitFor(1)[0].ok);
    EXPECT_EQ(requests("/stall"), 1);
    EXPECT_TRUE(exists(file(url)));
}

TEST_F(ContentCacheTest, FailedDownloadsLeaveNoFile) {
    // The header promises 100000 bytes but only 5000 follow, so the transfer breaks off part way.
    const std::string dropped = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'p');
    net::test::RawServer raw(dropped);
    const struct {
        // An empty message means that the log text is not checked, only that the download failed.
        std::string url;
        std::string message;
    } cases[] = {
        {server.url("/empty"), "Download failed: Empty response"},
        {server.url("/missing.png"), "Download failed: 404 Not Found"},
        {raw.url("/dropped.png"), ""},
        {"http://127.0.0.1:1/refused.png", ""},
        {"not a url", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Starts the count anew, so waitFor(1) waits for this URL's event and not an earlier one.
        finished.clear();
        LogRecorder log;
        contentCache->cacheContent(c.url, "");
        const auto& events = waitFor(1);
        EXPECT_FALSE(events[0].ok);
        EXPECT_EQ(events[0].url, c.url);
        if (!c.message.empty()) {
            EXPECT_TRUE(hasLog(log, "Ads/ContentCache", c.message));
        }
        EXPECT_FALSE(exists(file(c.url)));
        EXPECT_FALSE(exists(file(c.url) + ".tmp"));
        // The entry stays with its reference, which getPath now takes.
        EXPECT_EQ(contentCache->getPath(c.url), "");
    }
}

TEST_F(ContentCacheTest, GetPathRefreshesTheFileTime) {
    const std::string url = server.url("/file/a.png");
    writeFile(file(url), "x");
    // An hour-old time makes the refresh clearly visible in the comparison below.
    age(file(url), 3600);
    const auto before = fs::last_write_time(file(url));
    contentCache->cacheContent(url, "");
    waitFor(1);
    EXPECT_FALSE(contentCache->getPath(url).empty());
    // The time is refreshed by the worker after getPath has returned, so the test has to poll for
    // it.
    EXPECT_TRUE(eventually([&] { return fs::last_write_time(file(url)) > before; }));
}

TEST_F(ContentCacheTest, AFileRemovedAfterGetPathDoesNotComeBackEmpty) {
    const std::string url = server.url("/file/clip.mp4");
    contentCache->cacheContent(url, "");
    waitFor(1);
    // The worker is held by a stalled download, so the time refresh runs after the removal.
    contentCache->cacheContent(server.url("/stall"), "");
    ASSERT_TRUE(eventually([&] { return requests("/stall") == 1; }));
    // The file still exists here, so the path is returned and its time refresh is queued behind
    // the stalled download.
    const std::string path = contentCache->getPath(url);
    ASSERT_FALSE(path.empty());
    fs::remove(path);
    server.released = true;
    // Jobs run in order: once the next download has ended, the refresh ran.
    contentCache->cacheContent(server.url("/file/other.png"), "");
    // The three events belong to the clip, the stalled download and the last file.
    waitFor(3);
    // Refreshing the time must not create the file, or an empty one would pass as cached content.
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(contentCache->getPath(url), "");
}

TEST_F(ContentCacheTest, TakeDataMovesTheBytesOut) {
    const std::string url = server.url("/sized/5000/blob");
    contentCache->cacheData(url);
    EXPECT_TRUE(waitFor(1)[0].ok);
    const std::vector<uint8_t> data = contentCache->takeData(url);
    EXPECT_EQ(data, std::vector<uint8_t>(5000, 'b'));
    // Taking the data also ends the entry, so a second call finds nothing.
    EXPECT_TRUE(contentCache->takeData(url).empty()); // the one reference went with the bytes
    EXPECT_TRUE(contentCache->takeData("http://never.asked/").empty());
}

TEST_F(ContentCacheTest, HeaderLinesReachTheServer) {
    // Each string is a complete header line, and a User-Agent given here replaces the default one.
    contentCache->setHeaders({"User-Agent: TestAgent/1.0", "X-Test: yes"});
    contentCache->cacheContent(server.url("/file/h"), "bin");
    EXPECT_TRUE(waitFor(1)[0].ok);
    EXPECT_EQ(header("User-Agent"), "TestAgent/1.0");
    EXPECT_EQ(header("X-Test"), "yes");
}

TEST_F(ContentCacheTest, TrimDeletesTheOldestUnusedFilesDownToTheBudget) {
    make(100);
    const std::string folder = cache + "ads/";
    writeFile(folder + "old", std::string(60, 'o'));
    writeFile(folder + "middle", std::string(50, 'm'));
    writeFile(folder + "new", std::string(40, 'n'));
    // The files hold 60 + 50 + 40 = 150 bytes against a budget of 100. Deleting the oldest leaves
    // 90, which fits, so trimming stops there and keeps the other two.
    age(folder + "old", 300);
    age(folder + "middle", 200);
    age(folder + "new", 100);
    const std::string url = server.url("/sized/10/next");
    contentCache->cacheContent(url, "");
    EXPECT_TRUE(waitFor(1)[0].ok);
    EXPECT_FALSE(exists(folder + "old"));
    EXPECT_TRUE(exists(folder + "middle"));
    EXPECT_TRUE(exists(folder + "new"));
    EXPECT_TRUE(exists(file(url))); // over budget by this file until the next download
}

TEST_F(ContentCacheTest, TrimNeverDeletesAFileInUse) {
    make(10);
    const std::string held = server.url("/sized/60/held");
    contentCache->cacheContent(held, "");
    EXPECT_TRUE(waitFor(1)[0].ok);
    // The held file is made older than the unused one, so age alone would delete it first.
    age(file(held), 1000);
    writeFile(cache + "ads/unused", std::string(50, 'u'));
    age(cache + "ads/unused", 500);

    const std::string next = server.url("/sized/20/next");
    contentCache->cacheContent(next, "");
    // Its reference was never given up, so the held file stays although its 60 bytes alone exceed
    // the budget of 10. The unused file goes instead.
    EXPECT_TRUE(waitFor(2)[1].ok);
    EXPECT_TRUE(exists(file(held)));
    EXPECT_FALSE(exists(cache + "ads/unused"));
    EXPECT_TRUE(exists(file(next)));
}

// The digest covers the whole URL, query included. An extension passed by the caller wins over the
// one in the URL, as .gif does over .png. Without one, "jpeg?size=2" is too long to be an
// extension and the name stays bare.
TEST_F(ContentCacheTest, FileNamesAreTheUrlDigestAndAnExtension) {
    const std::string jpeg = "http://host/image.jpeg?size=2";
    const std::string png = "http://host/photo.png";
    EXPECT_EQ(contentCache->getRelativePath(jpeg, ""), "ads/" + util::sha1(jpeg));
    EXPECT_EQ(contentCache->getRelativePath(jpeg, "jpg"), "ads/" + util::sha1(jpeg) + ".jpg");
    EXPECT_EQ(contentCache->getRelativePath(png, ""), "ads/" + util::sha1(png) + ".png");
    EXPECT_EQ(contentCache->getRelativePath(png, "gif"), "ads/" + util::sha1(png) + ".gif");
    // Extensions that would name a path below the folder are dropped.
    EXPECT_EQ(contentCache->getRelativePath("http://host/v1.2/a", ""),
              "ads/" + util::sha1("http://host/v1.2/a"));
}

TEST_F(ContentCacheTest, OddUrlsDownloadIntoTheirOwnFiles) {
    // A query, a fragment, an escaped character and a dotted folder name: each URL must be
    // reported back unchanged and have a file under its own digest.
    const std::string urls[] = {
        server.url("/file/q.png?size=2&x=%20y"),
        server.url("/file/frag.png#part"),
        server.url("/file/caf%C3%A9.jpeg"),
        server.url("/file/v1.2/a"),
    };
    for (const std::string& url : urls)
        contentCache->cacheContent(url, "");
    const auto& events = waitFor(4);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(urls[i]);
        // The worker takes jobs in order, so the events come in the order of the calls.
        EXPECT_EQ(events[i].url, urls[i]);
        EXPECT_TRUE(events[i].ok);
        EXPECT_TRUE(exists(file(urls[i])));
    }
}

TEST_F(ContentCacheTest, ACacheFolderThatIsAFileFailsTheDownload) {
    // A plain file takes the folder's name, so no download can be written below it. The cache must
    // fail and leave that file alone.
    writeFile(cache + "ads", "not a folder");
    contentCache->cacheContent(server.url("/file/x.png"), "");
    EXPECT_FALSE(waitFor(1)[0].ok);
    EXPECT_EQ(readFile(cache + "ads"), "not a folder");
}

// A full disk: a file-size limit makes the writes fail part way, which cancels the transfer.
TEST_F(ContentCacheTest, AWriteErrorCancelsTheTransfer) {
    const std::string url = server.url("/sized/400000/full");
    // Limits the file size for the whole process and restores the old state in its destructor. The
    // body of 400000 bytes is well above the 65536 allowed, so writing fails part way.
    struct FileSizeLimit {
        FileSizeLimit() {
            getrlimit(RLIMIT_FSIZE, &saved);
            // By default SIGXFSZ ends the process. When it is ignored, the write beyond the limit
            // fails with an error instead.
            previous = signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            // Only the soft limit is lowered; with the hard limit untouched, the old value can be
            // set again without privileges.
            limited.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~FileSizeLimit() {
            // The limit is lifted before the signal's old handling returns, so no write in between
            // can hit the limit and kill the process.
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, previous);
        }
        rlimit saved{};
        sighandler_t previous{};
    };
    LogRecorder log;
    {
        FileSizeLimit limit;
        contentCache->cacheContent(url, "");
        // The wait stays inside the block because the worker does the writing, and the limit has
        // to hold until it has finished.
        EXPECT_FALSE(waitFor(1)[0].ok);
    }
    bool writeFailed = false;
    for (const auto& r : log.records())
        if (r.tag == "HttpDataWriter" && r.level == lang::log::ERROR) writeFailed = true;
    EXPECT_TRUE(writeFailed);
    EXPECT_FALSE(exists(file(url)));
    EXPECT_FALSE(exists(file(url) + ".tmp"));
}

TEST(HttpDataWriterTest, CountsBytesAndAnswersZeroOnAFailedWrite) {
    // Stands in for a full disk by throwing on each write.
    struct Failing : io::OutputStream {
        size_t write(const void*, size_t) override { throw std::runtime_error("disk full"); }
    };
    HttpDataWriter writer(lang::Ptr<io::OutputStream>(new Failing));
    LogRecorder log;
    // The exception does not leave writeFunc: 0 accepted bytes out of 3 report the failure to the
    // caller.
    EXPECT_EQ(writer.writeFunc("abc", 3), 0u);
    // Bytes that could not be written are not counted.
    EXPECT_EQ(writer.written, 0u);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "Write failed: disk full");
    EXPECT_EQ(log.records()[0].tag, "HttpDataWriter");
}

} // namespace
} // namespace nbx::test
