/*
 * Checks how PathName normalises a path, splits it into drive, directory, basename and extension,
 * joins two paths, and derives parents and file names. The strings of one object share a limited
 * buffer, so the tests also pin down its byte use, the exception on overflow and the independence
 * of copies. Most cases are tables of input and expected text, with the input printed when a row
 * fails.
 */
#include "io/PathName.h"
#include "io/IOException.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Parts {
    const char* input;
    const char* path;
    const char* drive;
    const char* directory;
    const char* basename;
    const char* extension;
};

void expectParts(const PathName& p, const Parts& c) {
    EXPECT_STREQ(p.path(), c.path) << c.input;
    EXPECT_STREQ(p.drive(), c.drive) << c.input;
    EXPECT_STREQ(p.directory(), c.directory) << c.input;
    EXPECT_STREQ(p.basename(), c.basename) << c.input;
    EXPECT_STREQ(p.extension(), c.extension) << c.input;
}

} // namespace

TEST(PathName, ParsesAndNormalises) {
    // Only a ".." followed by a separator is folded, so "a/b/.." stays whole and its last part
    // splits at the final dot into "." and ".". Once a path starts with "..", later "." parts
    // remain too: "a/../../b/./z" becomes "../b/./z".
    const Parts cases[] = {
        {"data/images/a.png", "data/images/a.png", "", "data/images/", "a", ".png"},
        {"a\\b\\f.txt", "a/b/f.txt", "", "a/b/", "f", ".txt"},
        {"./a/b", "a/b", "", "a/", "b", ""},
        {"a/./", "a/", "", "a/", "", ""},
        {"a/b/..", "a/b/..", "", "a/b/", ".", "."},
        {"../a/./b", "../a/./b", "", "../a/./", "b", ""},
        {"a/b/../../z", "z", "", "", "z", ""},
        {"a/../../b/./z", "../b/./z", "", "../b/./", "z", ""},
        {"/../y", "y", "", "", "y", ""},
        {"/a/../y", "/y", "", "/", "y", ""},
        {"a//b", "a//b", "", "a//", "b", ""},
        {"a/.x/..y/.", "a/.x/..y/.", "", "a/.x/..y/", "", "."},
        {".hidden", ".hidden", "", "", "", ".hidden"},
        {"a/b.tar.gz", "a/b.tar.gz", "", "a/", "b.tar", ".gz"},
        {"pak:dir/x.png", "Pak:dir/x.png", "Pak:", "dir/", "x", ".png"},
        {"d:/dir/f.txt", "D:/dir/f.txt", "D:", "/dir/", "f", ".txt"},
        {"", "", "", "", "", ""},
    };
    for (const Parts& c : cases)
        expectParts(PathName(c.input), c);
}

TEST(PathName, ArenaUseAndSharedEmptyString) {
    PathName p("data/images/a.png");
    // With terminators, path, directory, basename and extension need 18 + 13 + 2 + 5 = 38 bytes.
    // One of the remaining two is the byte that an empty PathName also uses.
    EXPECT_EQ(p.used(), 40u);
    PathName none;
    EXPECT_EQ(none.used(), 1u);
    EXPECT_STREQ(none.path(), "");
    PathName hidden(".hidden");
    // EXPECT_EQ on char pointers compares addresses, not text: all empty parts point at one shared
    // empty string.
    EXPECT_EQ(hidden.basename(), hidden.drive());
    EXPECT_EQ(hidden.basename(), hidden.directory());
}

TEST(PathName, Joins) {
    EXPECT_STREQ(PathName(std::string("/root"), std::string("/f.txt")).path(), "/root/f.txt");
    EXPECT_STREQ(PathName(std::string("/root/"), std::string("f.txt")).path(), "/root/f.txt");
    // An empty folder adds no separator, whereas an empty file name still leaves one after "dir".
    EXPECT_STREQ(PathName(std::string(""), std::string("/f.txt")).path(), "/f.txt");
    EXPECT_STREQ(PathName(std::string("dir"), std::string("")).path(), "dir/");
    // Normalising runs on the joined text, so a/b/../c folds across the seam to a/c.
    EXPECT_STREQ(PathName(std::string("a\\b"), std::string("..\\c")).path(), "a/c");
    EXPECT_STREQ(PathName(PathName("x/y"), PathName("z.png")).path(), "x/y/z.png");
}

TEST(PathName, ParentAndFileName) {
    // The parent loses its trailing "/", so "/file" gives an empty string and not "/".
    const char* cases[][2] = {{"a/b/f.txt", "a/b"}, {"a/b/", "a"}, {"file", ""}, {"/file", ""}, {"", ""}};
    for (auto& c : cases)
        EXPECT_STREQ(PathName(c[0]).getParent().path(), c[1]) << c[0];
    EXPECT_EQ(PathName("a/b.tar.gz").getFileName(), "b.tar.gz");
    EXPECT_EQ(PathName("a/").getFileName(), "");
}

TEST(PathName, OverflowIsRefused) {
    const std::string longPath(1100, 'x');
    try {
        PathName p(longPath);
        // Reached only if nothing was thrown; it records a failure and leaves the test.
        FAIL();
    } catch (const io::IOException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Path name buffer overflow, 1103 bytes. Initial path name was \"" + longPath + "\".");
    }
    // Folder and file name of about 500 characters each fit; the parts overflow a little later.
    const std::string dir(500, 'd');
    EXPECT_NO_THROW(PathName(dir, "f.txt"));
    // The joined path has 1001 characters, fewer than the 1100 refused above, but the directory
    // needs another 502 bytes in the same buffer.
    EXPECT_THROW(PathName(dir, std::string(500, 'n')), io::IOException);
}

TEST(PathName, CopiesOwnTheirStrings) {
    auto source = std::make_unique<PathName>("a/b/c.txt");
    PathName copy(*source);
    PathName assigned;
    assigned = *source;
    // Destroying the source before the checks means that a copy still pointing into its buffer
    // would read freed memory.
    source.reset();
    for (const PathName* p : {&copy, &assigned}) {
        EXPECT_STREQ(p->path(), "a/b/c.txt");
        EXPECT_STREQ(p->directory(), "a/b/");
        EXPECT_STREQ(p->extension(), ".txt");
    }
}
