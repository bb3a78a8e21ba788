/*
 * Exercises a plain disk file system and three rooted ones (application data, bundle and cache) on
 * real files below temporary folders. The fixture supplies the folder strings dir, appData, bundle
 * and cache, which the tests join directly with relative names, so they have to end in "/". Tests
 * of the plain file system pass full paths, while the rooted ones mostly pass paths relative to a
 * root and check where they land. The fixture helpers, std::filesystem and raw system calls do
 * much of the setup and checking, so an operation is often confirmed by something other than the
 * object under test.
 */
#include "TempRoots.h"

#include "io/AppDataFileSystem.h"
#include "io/BasicFileSystem.h"
#include "io/BundleFileSystem.h"
#include "io/CacheFileSystem.h"
#include "io/ExcludeFromBackup.h"
#include "io/IOException.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

using Entries = std::set<std::pair<std::string, int>>;

// Siblings come back in whatever order the directory yields them, so results are compared as sets
// of name and type. A name returned twice would collapse into one element; the plain size check in
// EnumeratesWithPatterns covers that.
Entries asSet(const std::vector<io::DirEntry>& entries) {
    Entries out;
    for (const io::DirEntry& e : entries)
        out.insert({e.name, e.type});
    return out;
}

// getxattr returns the length of the value, so the flag counts as set only when the value is
// exactly the one byte '1'. A missing file or attribute gives -1, and a value longer than the
// buffer fails too; both read as not excluded.
bool excludedFromBackup(const std::string& path) {
    char value[4] = {};
    return getxattr(path.c_str(), io::EXCLUDE_FROM_BACKUP_ATTRIBUTE, value, sizeof(value)) == 1 &&
           value[0] == '1';
}

} // namespace

using BasicFileSystemTest = TempRoots;

TEST_F(BasicFileSystemTest, QueriesAndTimes) {
    io::FileSystem* fs = io::BasicFileSystem::fileSystem();
    writeFile(dir + "f.txt", "12345");
    EXPECT_TRUE(fs->exists(dir + "f.txt"));
    EXPECT_TRUE(fs->isFile(dir + "f.txt"));
    EXPECT_FALSE(fs->isDirectory(dir + "f.txt"));
    EXPECT_TRUE(fs->isDirectory(dir));
    EXPECT_FALSE(fs->isFile(dir + "none"));
    EXPECT_FALSE(fs->exists(dir + "none"));
    EXPECT_EQ(fs->getSize(dir + "f.txt"), 5);
    // An existing file reports creation time 0, whereas a missing one throws, as checked further
    // down.
    EXPECT_EQ(fs->getCreationTime(dir + "f.txt"), 0);
    // utimbuf takes the access time first and the modification time second, so two different
    // values reveal a mix-up. Because 2000 lies far in the past, the touch below can be seen to
    // move the time without waiting for the clock.
    utimbuf old{1000, 2000};
    ASSERT_EQ(utime((dir + "f.txt").c_str(), &old), 0);
    EXPECT_EQ(fs->getLastAccessTime(dir + "f.txt"), 1000);
    EXPECT_EQ(fs->getLastModifiedTime(dir + "f.txt"), 2000);
    fs->touch(dir + "f.txt");
    EXPECT_GT(fs->getLastModifiedTime(dir + "f.txt"), 2000);
    // touch creates a missing file, but not its folder: "no/f" below fails with ENOENT.
    fs->touch(dir + "new");
    EXPECT_EQ(fs->getSize(dir + "new"), 0);

    const std::string enoent = std::string(" with errno 2 (") + std::strerror(ENOENT) + ")";
    EXPECT_EQ(thrownText<io::IOException>([&] { fs->getSize(dir + "none"); }),
              "Failed to stat file '" + dir + "none'" + enoent);
    EXPECT_EQ(thrownText<io::IOException>([&] { fs->getCreationTime(dir + "none"); }),
              "File does not exist: '" + dir + "none'");
    EXPECT_EQ(thrownText<io::IOException>([&] { fs->remove(dir + "none"); }),
              "Failed to remove " + dir + "none" + enoent);
    // stat fails with ENOTDIR below a file; remove still reports the path as missing.
    EXPECT_EQ(thrownText<io::IOException>([&] { fs->remove(dir + "f.txt/x"); }),
              "Failed to remove " + dir + "f.txt/x" + enoent);
    EXPECT_EQ(thrownText<io::IOException>([&] { fs->touch(dir + "no/f"); }),
              "open() failed for file '" + dir + "no/f'" + enoent);
    EXPECT_EQ(thrownText<io::IOException>([&] { fs->rename(dir + "none", dir + "x"); }),
              "Failed to rename '" + dir + "none' to '" + dir + "x'" + enoent);
}

TEST_F(BasicFileSystemTest, FoldersAreMadeRemovedAndMoved) {
    io::FileSystem* fs = io::BasicFileSystem::fileSystem();
    fs->createDirectory(dir + "a/b/c", true);
    EXPECT_TRUE(fs->isDirectory(dir + "a/b/c"));
    // An existing folder is accepted even with the flag false. The next call fails because x is
    // missing and the flag forbids making it.
    EXPECT_NO_THROW(fs->createDirectory(dir + "a/b", false));
    EXPECT_THROW(fs->createDirectory(dir + "x/y", false), io::IOException);

    writeFile(dir + "a/b/c/f", "f");
    writeFile(dir + "src/g", "g");
    // Moving onto an existing folder replaces it instead of merging or nesting: the old a/b goes
    // away, and g ends up at a/g, not at a/src/g.
    fs->move(dir + "src", dir + "a");
    EXPECT_FALSE(exists(dir + "a/b"));
    EXPECT_EQ(readFile(dir + "a/g"), "g");
    fs->remove(dir + "a");
    EXPECT_FALSE(exists(dir + "a"));
    writeFile(dir + "h", "h");
    fs->remove(dir + "h");
    EXPECT_FALSE(exists(dir + "h"));
}

TEST_F(BasicFileSystemTest, EnumeratesWithPatterns) {
    io::FileSystem* fs = io::BasicFileSystem::fileSystem();
    for (const char* f : {"x.png", "y.txt", "sub/z.png", "sub/deep/w.png", "a/one", "a/two/t"})
        writeFile(dir + "root/" + f, f);
    const std::string root = dir + "root";
    const int F = io::DirEntry::TYPE_FILE, D = io::DirEntry::TYPE_DIRECTORY;
    EXPECT_EQ(asSet(fs->enumerate(root, "*.png", F, false)), (Entries{{"x.png", F}}));
    // Names are relative to the enumerated root, so a recursive hit keeps its folders, as in
    // "sub/deep/w.png".
    EXPECT_EQ(asSet(fs->enumerate(root, "*.png", F, true)),
              (Entries{{"x.png", F}, {"sub/z.png", F}, {"sub/deep/w.png", F}}));
    // The folder part of the pattern picks the folder to list and stays in the names. Without
    // recursion a/two is listed but a/two/t is not.
    EXPECT_EQ(asSet(fs->enumerate(root, "a/*", F | D, false)), (Entries{{"a/one", F}, {"a/two", D}}));
    // An empty pattern matches every name; here the type mask alone drops x.png and y.txt.
    EXPECT_EQ(asSet(fs->enumerate(root, "", D, false)), (Entries{{"sub", D}, {"a", D}}));
    EXPECT_EQ(asSet(fs->enumerate(root, "//a/", F | D, false)), Entries{});
    // A missing folder gives an empty list, not an exception.
    EXPECT_TRUE(fs->enumerate(dir + "missing", "", F | D, true).empty());

    // Breadth first: every top-level entry comes before the deeper ones.
    const std::vector<io::DirEntry> all = fs->enumerate(root, "", F | D, true);
    // Six files plus the four folders sub, sub/deep, a and a/two.
    EXPECT_EQ(all.size(), 10u);
    // Depth is the number of slashes: 0 for x.png, 1 for sub/z.png, 2 for sub/deep/w.png.
    // is_sorted accepts equal neighbours, so the order within one depth stays free.
    const auto depth = [](const io::DirEntry& e) { return std::count(e.name.begin(), e.name.end(), '/'); };
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [&](const io::DirEntry& a, const io::DirEntry& b) {
        return depth(a) < depth(b);
    }));
}

TEST_F(BasicFileSystemTest, CopiesFilesAndFolders) {
    io::FileSystem* fs = io::BasicFileSystem::fileSystem();
    writeFile(dir + "src/a.txt", "aaa");
    writeFile(dir + "src/sub/b.txt", std::string(100000, 'b'));
    std::filesystem::create_directories(dir + "src/empty");
    // 0640 differs from the 0644 that ordinary file creation gives under the common umask 022, so
    // the mode check below shows that permissions are carried over.
    chmod((dir + "src/a.txt").c_str(), 0640);
    // dst does not exist yet, so the true flag has to make it as well as copy.
    fs->copy(dir + "src", dir + "dst/copy", true);
    EXPECT_EQ(readFile(dir + "dst/copy/a.txt"), "aaa");
    EXPECT_EQ(readFile(dir + "dst/copy/sub/b.txt"), std::string(100000, 'b'));
    // A folder without files is not reproduced, so a copied tree can have fewer folders than its
    // source.
    EXPECT_FALSE(exists(dir + "dst/copy/empty"));
    struct stat st;
    ASSERT_EQ(stat((dir + "dst/copy/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_EQ(thrownText<io::IOException>([&] { fs->copy(dir + "none", dir + "x", false); }),
              "Failed to open file '" + dir + "none' with errno 2 (" + std::strerror(ENOENT) + ")");
    EXPECT_THROW(fs->copy(dir + "src", dir + "nowhere", false), io::IOException);
}

TEST_F(BasicFileSystemTest, OutputStreamsMakeTheirParents) {
    io::FileSystem* fs = io::BasicFileSystem::fileSystem();
    { fs->createOutputStream(dir + "p/q/f.bin", true)->write("xy", 2); }
    // The stream pointer in the line above is a temporary that dies at the end of its statement,
    // so the file is finished before it is read back.
    EXPECT_EQ(readFile(dir + "p/q/f.bin"), "xy");
    EXPECT_EQ(io::InputStream::readAllAsString(*fs->createInputStream(dir + "p/q/f.bin")), "xy");
    EXPECT_EQ(fs->openMemoryMappedFile(dir + "p/q/f.bin")->length(), 2u);
}

using RootedFileSystems = TempRoots;

TEST_F(RootedFileSystems, AbsolutePaths) {
    // A path already below the root is kept as it is; otherwise it is placed under the root, with
    // or without a leading "/".
    EXPECT_EQ(io::AppDataFileSystem::abspath(appData + "x/y"), appData + "x/y");
    EXPECT_EQ(io::AppDataFileSystem::abspath("/x"), appData + "x");
    EXPECT_EQ(io::BundleFileSystem::abspath("d/./e"), bundle + "d/e");
    EXPECT_EQ(io::CacheFileSystem::abspath("c"), cache + "c");
    // What counts is where the whole path ends up: "x/../.." steps into x, back to the root and
    // then above it. Starting with the root's own text does not help either, as the case after the
    // loop shows.
    for (const char* escape : {"../x", "a/../../x", "..", "x/../.."}) {
        EXPECT_THROW(io::AppDataFileSystem::abspath(escape), io::IOException) << escape;
        EXPECT_THROW(io::CacheFileSystem::abspath(escape), io::IOException) << escape;
        EXPECT_THROW(io::BundleFileSystem::abspath(escape), io::IOException) << escape;
    }
    EXPECT_THROW(io::AppDataFileSystem::abspath(appData + ".."), io::IOException);

    // A root without its trailing "/" holds only what lies below it at a "/".
    struct RootCase {
        const char* root;
        std::string path;
        std::string expected; // empty: refused
    };
    // "/r/apple/x" shares the characters "/r/app" with the root, but no "/" follows them, so it is
    // treated as relative and becomes "/r/app" + "/r/apple/x". In the same way the root "." does
    // not claim ".hidden", and "../up/../../x" is refused although it begins with its root.
    const RootCase roots[] = {
        {"/r/app", "/r/app/x", "/r/app/x"},
        {"/r/app", "/r/app", "/r/app"},
        {"/r/app", "/r/apple/x", "/r/app/r/apple/x"},
        {"/r/app", "/r/app-other", "/r/app/r/app-other"},
        {".", "x", "x"},
        {".", ".hidden", ".hidden"},
        {".", "../x", ""},
        {".", "..", ""},
        {"../up", "../up/../../x", ""},
        {"../up", "../up/f", "../up/f"},
    };
    for (const RootCase& c : roots) {
        // The root is shared state that the static abspath reads, so each row has to set it before
        // resolving.
        io::setAppDataRoot(c.root);
        if (c.expected.empty())
            EXPECT_THROW(io::AppDataFileSystem::abspath(c.path), io::IOException) << c.root << " " << c.path;
        else
            EXPECT_EQ(io::AppDataFileSystem::abspath(c.path), c.expected) << c.root << " " << c.path;
    }

    // An empty root means the location cannot be reached through files, and even a harmless
    // relative path is refused with its own message.
    io::setAppDataRoot("");
    EXPECT_EQ(
        thrownText<io::IOException>([] { io::AppDataFileSystem::abspath("x"); }),
        "AppDataFileSystem::abspath() not supported; application data is not accessible through the file "
        "system");
    io::setBundleRoot("");
    EXPECT_EQ(
        thrownText<io::IOException>([] { io::BundleFileSystem::abspath("x"); }),
        "BundleFileSystem::abspath() not supported; application bundle is not accessible through the file "
        "system");
}

TEST_F(RootedFileSystems, RefusalsArePlainExceptions) {
    io::FileSystem* bundleFs = io::BundleFileSystem::fileSystem();
    io::FileSystem* appFs = io::AppDataFileSystem::fileSystem();
    // Turns the outcome of a call into text. The IOException handler stands first, so an I/O
    // failure yields "io exception" and cannot pass for a refusal. Each return builds a
    // std::string because the lambda's deduced return type must be the same on every path.
    const auto refusal = [](auto&& f) {
        try {
            f();
        } catch (const io::IOException&) {
            return std::string("io exception");
        } catch (const lang::Exception& e) {
            return std::string(e.what());
        }
        return std::string("nothing");
    };
    EXPECT_EQ(refusal([&] { bundleFs->createOutputStream("f", false); }), "createOutputStream not supported");
    EXPECT_EQ(refusal([&] { bundleFs->openMemoryMappedFile("f"); }), "openMemoryMappedFile not supported");
    EXPECT_EQ(refusal([&] { bundleFs->touch("f"); }), "touch not supported");
    EXPECT_EQ(refusal([&] { bundleFs->copy("f", "g", false); }), "copy not supported");
    EXPECT_EQ(refusal([&] { bundleFs->move("f", "g"); }), "move not supported");
    EXPECT_EQ(refusal([&] { bundleFs->rename("f", "g"); }), "rename not supported");
    EXPECT_EQ(refusal([&] { bundleFs->remove("f"); }), "remove not supported");
    EXPECT_EQ(refusal([&] { bundleFs->createDirectory("f", true); }), "createDirectory not supported");
    // The file "f" is never created here, yet the expected text is the refusal and not a
    // missing-file error.
    for (io::FileSystem* fs : {bundleFs, appFs}) {
        EXPECT_EQ(refusal([&] { fs->getSize("f"); }), "getSize not supported");
        EXPECT_EQ(refusal([&] { fs->getCreationTime("f"); }), "getCreationTime not supported");
        EXPECT_EQ(refusal([&] { fs->getLastAccessTime("f"); }), "getLastAccessTime not supported");
        EXPECT_EQ(refusal([&] { fs->getLastModifiedTime("f"); }), "getLastModifiedTime not supported");
    }
}

TEST_F(RootedFileSystems, BundleReadsUnderItsRoot) {
    io::FileSystem* fs = io::BundleFileSystem::fileSystem();
    writeFile(bundle + "data/x.png", "png");
    EXPECT_TRUE(fs->exists("data/x.png"));
    EXPECT_TRUE(fs->isFile("/data/x.png"));
    EXPECT_TRUE(fs->isDirectory("data"));
    // The stream's text form gives the resolved path, which shows that the leading "/" means the
    // bundle root and not the disk root.
    EXPECT_EQ(fs->createInputStream("/data/x.png")->toString(), bundle + "data/x.png");
    EXPECT_EQ(fs->enumerate("data", "*.png", 1, false).size(), 1u);
}

TEST_F(RootedFileSystems, AppDataSavesSafelyIntoNewFolders) {
    io::FileSystem* fs = io::AppDataFileSystem::fileSystem();
    {
        // Opening the stream already makes the parent folders, but the file appears under its
        // final name only once the stream is released at the end of this block. Reading it before
        // then would fail.
        lang::Ptr<io::OutputStream> out = fs->createOutputStream("a/b/f.dat", true);
        EXPECT_TRUE(std::filesystem::is_directory(appData + "a/b"));
        out->write("data", 4);
        EXPECT_FALSE(exists(appData + "a/b/f.dat"));
    }
    EXPECT_EQ(readFile(appData + "a/b/f.dat"), "data");
    EXPECT_EQ(io::InputStream::readAllAsString(*fs->createInputStream("/a/b/f.dat")), "data");
    EXPECT_EQ(io::InputStream::readAllAsString(*fs->createInputStream("a/b/f.dat")), "data");
    fs->touch("/t");
    EXPECT_TRUE(fs->isFile("t"));
    fs->copy("a", "c", true);
    fs->rename("c", "d");
    fs->move("t", "u");
    EXPECT_TRUE(fs->isFile("d/b/f.dat"));
    EXPECT_TRUE(fs->isFile("u"));
    fs->createDirectory("e/f", true);
    // Type 2 selects folders here: a, d (copied as c, then renamed) and e make three, while the
    // file u is left out.
    EXPECT_EQ(fs->enumerate("", "*", 2, false).size(), 3u);
    fs->remove("d");
    EXPECT_FALSE(fs->exists("d"));
    EXPECT_THROW(fs->createOutputStream("../escape", false), io::IOException);
    EXPECT_THROW(fs->touch("../escape"), io::IOException);
    // Looks beside the application data folder, where "../escape" would have landed, to confirm
    // that the refused calls left nothing behind.
    EXPECT_FALSE(exists(dir + "escape"));

    io::AppDataFileSystem::setExcludeFromBackupFlag("u", true);
    EXPECT_TRUE(excludedFromBackup(appData + "u"));
    // "/u" and "u" name the same file, so this clears the flag set just before.
    io::AppDataFileSystem::setExcludeFromBackupFlag("/u", false);
    EXPECT_FALSE(excludedFromBackup(appData + "u"));
    EXPECT_EQ(
        thrownText<io::IOException>([] { io::AppDataFileSystem::setExcludeFromBackupFlag("none", true); }),
        "setExcludeFromBackupFlag_iOS() FAILED path " + appData + "none error:" + std::strerror(ENOENT));
}

TEST_F(RootedFileSystems, CacheMakesItsRootAndExcludesItsFiles) {
    io::FileSystem* fs = io::CacheFileSystem::fileSystem();
    // The cache root does not exist at first; the first write below has to make it.
    EXPECT_FALSE(exists(cache));
    { fs->createOutputStream("img/a.png", true)->write("x", 1); }
    EXPECT_TRUE(excludedFromBackup(cache + "img/a.png"));
    EXPECT_EQ(fs->getSize("img/a.png"), 1);
    EXPECT_EQ(fs->getCreationTime("img/a.png"), 0);
    EXPECT_GT(fs->getLastModifiedTime("img/a.png"), 0);
    EXPECT_EQ(io::InputStream::readAllAsString(*fs->createInputStream("/img/a.png")), "x");

    std::filesystem::remove_all(cache);
    // The root was just deleted and the flag is false, yet the call succeeds: the cache root is
    // made again regardless of the flag, which concerns only folders below it.
    fs->createDirectory("d", false);
    EXPECT_TRUE(std::filesystem::is_directory(cache + "d"));
    std::filesystem::remove_all(cache);
    // Mapping a missing file fails, but the root has been recreated by then, so even a failing
    // call has that effect.
    EXPECT_THROW(fs->openMemoryMappedFile("m"), io::IOException);
    EXPECT_TRUE(std::filesystem::is_directory(cache));
}
