/*
 * Runs HttpFileSystem, mostly through io::FileSystemAdapter, against small servers started by each
 * test. Reads go through a stream that holds the body of a 200 answer; listings fetch a page, pick
 * out its quoted href values and turn them into DirEntry names and types. A failed open throws,
 * while a failed listing logs a warning and returns what it has, so the listing tests register a
 * Warnings listener before they call enumerate. The remaining tests pin the operations that throw
 * as unsupported and the registration with VirtualFileSystem.
 */
#include "TestServer.h"

#include "io/FileSystemAdapter.h"
#include "io/VirtualFileSystem.h"
#include "lang/Log.h"
#include "net/HttpFileInputStream.h"
#include "net/HttpFileSystem.h"
#include "net/HttpRequestException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using net::HttpFileSystem;

namespace {

// Collects warnings for as long as it lives: the constructor registers the object and the
// destructor removes it, so the log never calls a listener that is gone. Declare it before the
// call whose messages are wanted.
struct Warnings : lang::log::Listener {
    Warnings() { lang::log::addListener(this); }
    ~Warnings() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        // Other tags are dropped, so the line counts checked below cover messages of
        // HttpFileSystem alone. A kept line reads as function, colon, message, for example
        // "s_parseLinks: parseLinks: Closing quote missing".
        if (record.tag == "HttpFileSystem")
            lines.push_back(std::string(record.function) + ": " + record.message);
    }
    std::vector<std::string> lines;
};

struct HttpFileSystemTest : testing::Test {
    void SetUp() override {
        // Returns a handler that owns a copy of the body, since the handlers run long after this
        // call has returned.
        auto page = [](std::string body) {
            return [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "text/html");
            };
        };
        auto& s = server.server();
        // The double slash is what arrives when enumerate gets "/files/", because a slash is
        // appended to the URL before the request. Of these links just a.txt and sub/ become
        // entries; the absolute path, the query, the parent link and the empty value are skipped.
        s.Get("/files//", page(R"(<a href="a.txt">a</a> <a href="sub/">sub</a> <a href="/abs">x</a>)"
                               R"(<a href="?C=M">sort</a> <a href="../">up</a> <a href="">none</a>)"));
        s.Get("/files//sub/", page(R"(<a href="deep/">d</a><a href="b.txt">b</a>)"));
        s.Get("/files//sub/deep/", page(R"(<a href="c.txt">c</a>)"));
        // The second link has no closing quote, which ends the parse with a warning but keeps
        // x.txt, found before it.
        s.Get("/broken//", page(R"(<a href="x.txt">x</a> <a href="unterminated)"));
        s.Get("/empty", page(""));
        s.Get("/data", page("payload"));
        server.start();
    }

    net::test::TestServer server;
    io::FileSystemAdapter<HttpFileSystem> fileSystem;
};

// Reduces entries to name and type in their given order, so a comparison also pins the order of
// the listing.
std::vector<std::pair<std::string, int>> named(const std::vector<io::DirEntry>& entries) {
    std::vector<std::pair<std::string, int>> result;
    for (const auto& entry : entries)
        result.emplace_back(entry.name, entry.type);
    return result;
}

TEST_F(HttpFileSystemTest, StreamsServeTheBodyOfA200) {
    lang::Ptr<io::InputStream> stream = fileSystem.createInputStream(server.url("/data"));
    EXPECT_EQ(stream->toString(), server.url("/data"));
    EXPECT_EQ(stream->available(), 7u);
    EXPECT_EQ(io::InputStream::readAllAsString(*stream), "payload");

    // A 200 with no body is still a valid stream: nothing is available and a read returns 0
    // instead of failing.
    net::HttpFileInputStream empty(server.url("/empty"));
    char byte;
    EXPECT_EQ(empty.available(), 0u);
    EXPECT_EQ(empty.read(&byte, 1), 0u);
    EXPECT_EQ(empty.toString(), server.url("/empty"));
}

TEST_F(HttpFileSystemTest, MissingFiles) {
    EXPECT_TRUE(fileSystem.exists(server.url("/data")));
    EXPECT_FALSE(fileSystem.exists(server.url("/missing")));
    try {
        fileSystem.createInputStream(server.url("/missing"));
        FAIL();
    } catch (const net::HttpRequestException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Creating HttpFileInputStream failed with status: 404 URL: " + server.url("/missing"));
    }
    const std::string gone = server.url("/data");
    server.stop();
    // No answer at all is not the same as a 404: exists returns false for the missing page but
    // throws once the server is stopped and cannot be reached.
    EXPECT_THROW(fileSystem.exists(gone), net::HttpRequestException);
}

TEST_F(HttpFileSystemTest, ListsLinksOfThePage) {
    using Entries = std::vector<std::pair<std::string, int>>;
    const std::string url = server.url("/files/");
    // The pattern "*.none" fits neither name, yet both come back, so it does not filter here. The
    // third argument picks types by bit: 1 for files, 2 for folders, 3 for both. The folder comes
    // first although the page links a.txt before it.
    EXPECT_EQ(named(fileSystem.enumerate(url, "*.none", 3, false)), (Entries{{"sub", 2}, {"a.txt", 1}}));
    EXPECT_EQ(named(fileSystem.enumerate(url, "", 1, false)), (Entries{{"a.txt", 1}}));
    EXPECT_EQ(named(fileSystem.enumerate(url, "", 2, false)), (Entries{{"sub", 2}}));
    // The recursive listing goes level by level: a.txt of the top page precedes deep and b.txt of
    // sub/, and c.txt of sub/deep/ comes last. Entries carry the bare name, "deep" and not
    // "sub/deep".
    EXPECT_EQ(named(fileSystem.enumerate(url, "", 3, true)),
              (Entries{{"sub", 2}, {"a.txt", 1}, {"deep", 2}, {"b.txt", 1}, {"c.txt", 1}}));
}

TEST_F(HttpFileSystemTest, ListingFailuresAreLoggedAndEmpty) {
    Warnings warnings;
    using Entries = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(named(fileSystem.enumerate(server.url("/broken/"), "", 3, false)), (Entries{{"x.txt", 1}}));
    EXPECT_TRUE(fileSystem.enumerate(server.url("/nowhere"), "", 3, true).empty());
    ASSERT_EQ(warnings.lines.size(), 2u);
    EXPECT_EQ(warnings.lines[0], "s_parseLinks: parseLinks: Closing quote missing");
    EXPECT_THAT(warnings.lines[1],
                testing::StartsWith("enumerate: enumerate failed: Creating HttpFileInputStream "
                                    "failed with status: 404"));
}

// The handler answers any depth with the same page, so just a depth limit in enumerate can end
// this recursion.
TEST(HttpListing, RecursionEndsOnPagesThatLinkForever) {
    net::test::TestServer server;
    std::atomic<int> requests{0};
    // Every page links to a folder below it, and to a name the transport would cut at its NUL.
    const std::string page = std::string("<a href=\"sub/\"></a><a href=\"x") + '\0' + "/\"></a>";
    server.server().Get(R"(/loop/.*)", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content(page, "text/html");
    });
    server.start();
    io::FileSystemAdapter<HttpFileSystem> fileSystem;
    Warnings warnings;
    const auto entries = fileSystem.enumerate(server.url("/loop"), "", 2, true);
    // 32 pages with two folder links each give 64 entries. The name with the NUL is listed but not
    // requested; following it would raise the request count, since the handler's pattern also
    // matches a shortened path.
    EXPECT_EQ(requests, 32);
    EXPECT_EQ(entries.size(), 64u);
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_THAT(warnings.lines[0], testing::EndsWith("sub/ is nested too deeply, not listed"));
}

TEST(HttpListing, TruncatedAndCorruptedPages) {
    using Entries = std::vector<std::pair<std::string, int>>;
    struct Case {
        std::string page;
        Entries entries;
        size_t warnings;
    };
    // Each page is paired with the entries that survive and the number of warnings. An opened but
    // unclosed quote costs one warning, whereas an unquoted or single-quoted value is passed over
    // silently. In the last page the value runs from the first double quote to the next, which
    // gives the name "href=".
    const Case cases[] = {
        {"", {}, 0},
        {"<a hre", {}, 0},
        {R"(<a href="a.txt">a</a><a href=")", {{"a.txt", 1}}, 1},
        {R"(<a href="a.txt">a</a><a href="b.t)", {{"a.txt", 1}}, 1},
        {R"(<a href=b.txt>b</a><a href='c.txt'>c</a>)", {}, 0},
        {R"(<a href="/">root</a><a href="">none</a><a href="a/b/">ab</a>)", {{"a/b", 2}}, 0},
        {std::string("<a href=\"x") + '\0' + "y\">\xff\xfe<a href=\"\x01\">",
         {{std::string("x") + '\0' + "y", 1}, {"\x01", 1}},
         0},
        {R"(href="href="q">)", {{"href=", 1}}, 0},
    };
    net::test::TestServer server;
    // Chooses the page for the handler, which runs on a server thread, hence the atomic. It is set
    // before enumerate sends its request.
    std::atomic<size_t> current{0};
    server.server().Get("/page//", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(cases[current].page, "text/html");
    });
    server.start();
    io::FileSystemAdapter<HttpFileSystem> fileSystem;
    for (size_t i = 0; i < std::size(cases); ++i) {
        current = i;
        // A new listener for each page starts its count from zero.
        Warnings warnings;
        EXPECT_EQ(named(fileSystem.enumerate(server.url("/page/"), "", 3, false)), cases[i].entries) << i;
        EXPECT_EQ(warnings.lines.size(), cases[i].warnings) << i;
    }

    // A listing cut short in transport lists nothing.
    net::test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<a href=\"a.txt\">");
    Warnings warnings;
    // The reply promises 100 bytes and sends 16. The link in them is complete, but the stream
    // fails before anything is parsed, so a.txt is not listed.
    EXPECT_TRUE(fileSystem.enumerate(cut.url(""), "", 3, false).empty());
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_THAT(warnings.lines[0],
                testing::StartsWith("enumerate: enumerate failed: HTTP request failed with "
                                    "code -1005: transfer closed with"));
}

TEST_F(HttpFileSystemTest, RefusesEverythingElse) {
    const std::string url = server.url("/data");
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { fileSystem.createOutputStream(url, false); }, "createOutputStream not supported"},
        {[&] { fileSystem.openMemoryMappedFile(url); }, "openMemoryMappedFile not supported"},
        {[&] { fileSystem.getSize(url); }, "getSize not supported"},
        {[&] { fileSystem.getCreationTime(url); }, "getCreationTime not supported"},
        {[&] { fileSystem.getLastAccessTime(url); }, "getLastAccessTime not supported"},
        {[&] { fileSystem.getLastModifiedTime(url); }, "getLastModifiedTime not supported"},
        {[&] { fileSystem.touch(url); }, "touch not supported"},
        {[&] { fileSystem.copy(url, url, false); }, "copy not supported"},
        {[&] { fileSystem.move(url, url); }, "move not supported"},
        {[&] { fileSystem.rename(url, url); }, "rename not supported"},
        {[&] { fileSystem.remove(url); }, "remove not supported"},
        {[&] { fileSystem.isFile(url); }, "isFile not supported"},
        {[&] { fileSystem.isDirectory(url); }, "isDirectory not supported"},
        {[&] { fileSystem.createDirectory(url, true); }, "createDirectory not supported"},
    };
    // A call that does not throw is recorded with its message and the loop goes on, so one run
    // shows each operation that fails the check.
    for (const auto& [call, message] : cases) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const lang::Exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST_F(HttpFileSystemTest, ServesTheVirtualFileSystemsWebSchemes) {
    // Must come first: the static call below finds HttpFileSystem for the URL through this
    // registration.
    HttpFileSystem::registerFileSystem();
    lang::Ptr<io::InputStream> stream =
        VirtualFileSystem::createInputStream(server.url("/data"), VirtualFileSystem::SCHEME_NONE);
    EXPECT_EQ(io::InputStream::readAllAsString(*stream), "payload");
}

} // namespace
