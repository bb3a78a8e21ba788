/*
 * Checks how URI text is split into parts, how a relative reference is resolved against a base,
 * and how VirtualFileSystem turns a location into a scheme number and a path. A location without a
 * scheme falls to the caller's default, unless a leading slash sends it to scheme 5. Opening then
 * looks up the file system for that number, which reads below the temporary roots that the fixture
 * sets. The last test registers a file system for HTTP that stays in place, so the test that
 * expects none has to run before it.
 */
#include "TempRoots.h"

#include "io/IOException.h"
#include "io/URI.h"
#include "io/VirtualFileSystem.h"

#include <gtest/gtest.h>

TEST(URI, ParsesEveryPart) {
    const io::URI u("s://h:8080/p/q?x=1#top");
    EXPECT_EQ(u.getScheme(), "s");
    EXPECT_EQ(u.getHost(), "h");
    EXPECT_EQ(u.getPort(), 8080);
    EXPECT_EQ(u.getPath(), "/p/q");
    EXPECT_EQ(u.getQuery(), "x=1");
    EXPECT_EQ(u.getFragment(), "top");
    // Everything between the scheme's colon and the "#", so the query belongs to it and the
    // fragment does not.
    EXPECT_EQ(u.getSchemeSpecificPart(), "//h:8080/p/q?x=1");
    EXPECT_TRUE(u.isAbsolute());
    EXPECT_FALSE(u.isOpaque());
    EXPECT_EQ(u.toString(), "s://h:8080/p/q?x=1#top");

    const io::URI user("s://me:pw@h/p");
    EXPECT_EQ(user.getUserInfo(), "me:pw");
    EXPECT_EQ(user.getHost(), "h");
    EXPECT_EQ(user.getPort(), -1);
    EXPECT_EQ(user.getAuthority(), "me:pw@h");
}

TEST(URI, AuthorityPortsAndShapes) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    // An empty port gives 0, while a port that is no number or too large gives -1, the same as
    // none at all; the host survives in each case. Colons inside brackets belong to the host, so
    // only the one behind "]" starts a port.
    const Case cases[] = {{"s://h:", "h", 0},
                          {"s://host:8a/", "host", -1},
                          {"s://[::1]/x", "[::1]", -1},
                          {"s://[::1]:90/x", "[::1]", 90},
                          {"s://h:99999999999999999999", "h", -1}};
    for (const Case& c : cases) {
        const io::URI u(c.text);
        EXPECT_EQ(u.getHost(), c.host) << c.text;
        EXPECT_EQ(u.getPort(), c.port) << c.text;
    }
    const io::URI opaque("mailto:a@b?subject=x");
    EXPECT_TRUE(opaque.isOpaque());
    EXPECT_EQ(opaque.getPath(), "");
    EXPECT_EQ(opaque.getQuery(), "subject=x");
    const io::URI relative("a/b?q#f");
    EXPECT_FALSE(relative.isAbsolute());
    EXPECT_EQ(relative.getPath(), "a/b");
    EXPECT_EQ(relative.getFragment(), "f");
    EXPECT_EQ(io::URI("/a/b").getPathSegments(), (std::vector<std::string>{"", "a", "b"}));
    const io::URI empty("");
    EXPECT_EQ(empty.getPort(), -1);
    EXPECT_FALSE(empty.isAbsolute());
    EXPECT_EQ(io::URI("//").getAuthority(), "");
}

// Only a letter followed by letters, digits, "+", "-" or "." up to the first ":" is a scheme.
TEST(URI, SchemeIsOnlyTheLeadingSchemeCharacters) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* path;
        const char* query;
    };
    // A colon counts only if nothing but scheme characters stands before it: in "dir/file:1" the
    // slash comes first, and "1abc:x" starts with a digit. "A1:opaque" has a scheme but no slash
    // behind it, so it is opaque and its path is empty.
    const Case cases[] = {
        {"page?t=12:30", "", "page", "t=12:30"},
        {"a#frag:x", "", "a", ""},
        {"dir/file:1", "", "dir/file:1", ""},
        {"1abc:x", "", "1abc:x", ""},
        {"a b:c", "", "a b:c", ""},
        {":x", "", ":x", ""},
        {"coap+tcp.v-2://h/p", "coap+tcp.v-2", "/p", ""},
        {"A1:opaque", "A1", "", ""},
    };
    for (const Case& c : cases) {
        const io::URI u(c.text);
        EXPECT_EQ(u.getScheme(), c.scheme) << c.text;
        EXPECT_EQ(u.isAbsolute(), *c.scheme != 0) << c.text;
        EXPECT_EQ(u.getPath(), c.path) << c.text;
        EXPECT_EQ(u.getQuery(), c.query) << c.text;
    }
    const io::URI base("s://h/a/b/f");
    // Had the colon in the query made this an absolute URI, resolve would return it without the
    // base.
    EXPECT_EQ(io::URI::resolve(base, io::URI("page?t=12:30")).toString(), "s://h/a/b/page?t=12:30");
    EXPECT_EQ(io::URI::resolve(base, io::URI("x#at:1")).toString(), "s://h/a/b/x#at:1");
    EXPECT_EQ(VirtualFileSystem::parse("page?t=12:30", VirtualFileSystem::SCHEME_CACHE),
              (std::pair<int, std::string>{VirtualFileSystem::SCHEME_CACHE, "page?t=12:30"}));
}

TEST(URI, ResolvesAndNormalises) {
    const io::URI base("s://h/a/b/f?bq#bf");
    // For a relative path the base's last segment, query and fragment are dropped before joining:
    // "/a/b/f" with "../d" becomes "/a/b/../d" and then "/a/d". Three steps up from "/a/b/" leave
    // one ".." over, which is kept, and a double slash shrinks to one.
    const char* cases[][2] = {
        {"../d", "s://h/a/d"},           {"/x?y", "s://h/x?y"},        {"e", "s://h/a/b/e"},
        {"./e/../g#k", "s://h/a/b/g#k"}, {"//other/p", "s://other/p"}, {"t:/abs", "t:/abs"},
        {"../../../z", "s://h/../z"},    {"c//d/", "s://h/a/b/c/d/"},
    };
    for (auto& c : cases)
        EXPECT_EQ(io::URI::resolve(base, io::URI(c[0])).toString(), c[1]) << c[0];
    EXPECT_EQ(io::URI::resolve(io::URI("s://h"), io::URI("x")).toString(), "s://h/x");
    // An opaque base has no path to join to, so the reference comes back unchanged.
    EXPECT_EQ(io::URI::resolve(io::URI("mailto:a"), io::URI("x")).toString(), "x");
}

using VirtualFileSystemTest = TempRoots;

TEST_F(VirtualFileSystemTest, ParsesLocations) {
    using V = VirtualFileSystem;
    const std::pair<int, std::string> expected[] = {
        {1, "data/x.png"}, {1, "data/x.png"}, {0, "/save.dat"}, {1, "data/x.png"},
        {5, "/x"},         {2, "c.bin"},      {3, "/tmp/f"},    {4, "https://h/x?q=1"}};
    const char* locations[] = {
        "bundle://data/x.png", "bundle:data/x.png", "appdata:///save.dat", "data/x.png", "/x",
        "CaChE:c.bin",         "file:///tmp/f",     "https://h/x?q=1"};
    for (size_t i = 0; i < std::size(locations); ++i)
        EXPECT_EQ(V::parse(locations[i], V::SCHEME_BUNDLE), expected[i]) << locations[i];
    EXPECT_EQ(V::parse("rel?q#f", V::SCHEME_CACHE), (std::pair<int, std::string>{2, "rel?q"}));
}

TEST_F(VirtualFileSystemTest, OpensFromEachScheme) {
    writeFile(bundle + "data/x.png", "bundle");
    writeFile(appData + "save.dat", "app");
    writeFile(cache + "c.bin", "cache");
    const auto read = [](const std::string& location, int def) {
        return io::InputStream::readAllAsString(*VirtualFileSystem::createInputStream(location, def));
    };
    // With SCHEME_NONE as the default the open can succeed only through the scheme in the
    // location, here matched regardless of case.
    EXPECT_EQ(read("BUNDLE://data/x.png", VirtualFileSystem::SCHEME_NONE), "bundle");
    EXPECT_EQ(read("data/x.png", VirtualFileSystem::SCHEME_BUNDLE), "bundle");
    EXPECT_EQ(read("appdata:///save.dat", VirtualFileSystem::SCHEME_NONE), "app");
    EXPECT_EQ(read("cache:c.bin", VirtualFileSystem::SCHEME_NONE), "cache");
    EXPECT_EQ(read("file://" + cache + "c.bin", VirtualFileSystem::SCHEME_NONE), "cache");
}

TEST_F(VirtualFileSystemTest, Failures) {
    const auto open = [](const std::string& location, int def) {
        return thrownText<io::IOException>([&] { VirtualFileSystem::createInputStream(location, def); });
    };
    EXPECT_EQ(open("ftp://h/x", 1), "VirtualFileSystem: Invalid scheme 'ftp' in URI: ftp://h/x");
    EXPECT_EQ(open("bundle:a.png?v=2", 1),
              "VirtualFileSystem: Non-HTTP path has a query or fragment (bundle:a.png?v=2)");
    EXPECT_EQ(open("bundle:a.png#x", 1),
              "VirtualFileSystem: Non-HTTP path has a query or fragment (bundle:a.png#x)");
    EXPECT_EQ(open("/abs/x", 1), "VirtualFileSystem: No links matching path /abs/x");
    EXPECT_EQ(open("vfs://p/x", 1), "VirtualFileSystem: No links matching path p/x");
    EXPECT_EQ(open("rel/x", VirtualFileSystem::SCHEME_NONE),
              "VirtualFileSystem: No implementation for scheme <invalid>");
    EXPECT_EQ(open("http://h/x", 1), "VirtualFileSystem: No implementation for scheme http");
    EXPECT_EQ(thrownText<io::IOException>([] { VirtualFileSystem::getFileSystem(42); }),
              "VirtualFileSystem: No implementation for scheme #42");
    EXPECT_EQ(thrownText<io::IOException>([] { VirtualFileSystem::getFileSystem(-3); }),
              "VirtualFileSystem: No implementation for scheme #-3");
    // rfind with position 0 tests for a prefix, so whatever the message adds behind the path is
    // left open. The default 6 has no part in it, as the location names its scheme.
    EXPECT_EQ(open("bundle:none.png", 6).rfind("Failed to open " + bundle + "none.png", 0), 0u);
}

TEST_F(VirtualFileSystemTest, HttpGoesToTheRegisteredFileSystemWithItsQuery) {
    struct Recorder : io::FileSystem {
        std::string opened;
        lang::Ptr<io::InputStream> createInputStream(const std::string& path) override {
            opened = path;
            // A stream over a null source is valid and reads as empty, so the test needs no
            // network.
            return new io::InputStream(lang::Ptr<io::InputStream>());
        }
        lang::Ptr<io::OutputStream> createOutputStream(const std::string&, bool) override { return nullptr; }
        lang::Ptr<io::MemoryMappedFile> openMemoryMappedFile(const std::string&) override { return nullptr; }
        bool exists(const std::string&) override { return false; }
        int64_t getSize(const std::string&) override { return 0; }
        int64_t getCreationTime(const std::string&) override { return 0; }
        int64_t getLastAccessTime(const std::string&) override { return 0; }
        int64_t getLastModifiedTime(const std::string&) override { return 0; }
        void touch(const std::string&) override {}
        void copy(const std::string&, const std::string&, bool) override {}
        void move(const std::string&, const std::string&) override {}
        void rename(const std::string&, const std::string&) override {}
        void remove(const std::string&) override {}
        bool isFile(const std::string&) override { return false; }
        bool isDirectory(const std::string&) override { return false; }
        void createDirectory(const std::string&, bool) override {}
        std::vector<io::DirEntry> enumerate(const std::string&, const std::string&, int, bool) override {
            return {};
        }
    };
    // Static because the registry keeps the pointer after this test has returned; an automatic
    // object would leave it dangling.
    static Recorder recorder;
    VirtualFileSystem::registerFileSystem(VirtualFileSystem::SCHEME_HTTP, &recorder);
    VirtualFileSystem::createInputStream("https://h/a.png?v=2#f", VirtualFileSystem::SCHEME_NONE);
    // The rule that refuses a query or fragment is for other schemes; an HTTP location reaches its
    // file system unchanged.
    EXPECT_EQ(recorder.opened, "https://h/a.png?v=2#f");
    EXPECT_EQ(VirtualFileSystem::getFileSystem(VirtualFileSystem::SCHEME_HTTP), &recorder);
}
