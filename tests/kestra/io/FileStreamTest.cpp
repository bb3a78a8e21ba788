/*
 * Runs the file streams against real files under temporary roots: plain input and output, streams
 * confined to the app data and bundle folders, and memory mapping. The larger part is about saving
 * through AppDataOutputStream, which writes to a temporary beside the target and replaces the
 * target when the stream is destroyed. That is why these tests end a stream's scope, or reset its
 * pointer, before they look at the result. Failed writes, killed processes and competing savers
 * are provoked to show that the target stays whole and temporaries are cleared.
 */
#include "TempRoots.h"

#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "io/BundleInputStream.h"
#include "io/FileInputStream.h"
#include "io/FileOutputStream.h"
#include "io/IOException.h"
#include "io/MemoryMappedFile.h"
#include "lang/Format.h"
#include "lang/Log.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Listens from construction to destruction, so it has to be created before the action whose log is
// checked. The fields are copied into strings, which keeps the entries usable after the callback
// has returned. It registers its own address and must therefore unregister before it goes away.
class LogCapture : public lang::log::Listener {
public:
    LogCapture() { lang::log::addListener(this); }
    ~LogCapture() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& r) override {
        records.push_back({r.level, r.tag, r.function, r.file, r.message});
    }
    struct Entry {
        int level;
        std::string tag, function, file, message;
    };
    std::vector<Entry> records;
};

// The names in a folder, sorted.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives no fixed order, and the tests compare whole lists and pick
    // names by position.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

using FileStreams = TempRoots;

TEST_F(FileStreams, ReadsAFileAndReportsShortReadsAtTheEnd) {
    writeFile(dir + "f.bin", std::string(40, 'x'));
    // The "./" must be gone from the path the stream reports.
    io::FileInputStream in(dir + "./f.bin");
    EXPECT_EQ(in.toString(), dir + "f.bin");
    EXPECT_EQ(in.available(), 40u);
    char buf[100];
    EXPECT_EQ(in.skip(5), 5u);
    EXPECT_EQ(in.tell(), 5);
    EXPECT_EQ(in.available(), 35u);
    EXPECT_EQ(in.read(buf, 100), 35u);
    EXPECT_EQ(in.read(buf, 100), 0u);
    EXPECT_TRUE(in.seek(-10, SEEK_END));
    EXPECT_EQ(in.read(buf, 100), 10u);
    EXPECT_FALSE(in.seek(-100, SEEK_SET));
}

TEST_F(FileStreams, OpenFailures) {
    LogCapture log;
    // A path ending in a slash is refused with errno 22, without the system's error text and
    // without a log record. The missing file below gets both.
    EXPECT_EQ(thrownText<io::IOException>([&] { io::FileInputStream in(dir + "sub/"); }),
              "Failed to open " + dir + "sub/ with errno 22");
    EXPECT_TRUE(log.records.empty());

    EXPECT_EQ(thrownText<io::IOException>([&] { io::FileInputStream in(dir + "missing"); }),
              "Failed to open " + dir + "missing with errno 2 (" + std::strerror(ENOENT) + ")");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, lang::log::WARNING);
    EXPECT_EQ(log.records[0].tag, "io");
    EXPECT_EQ(log.records[0].function, "Impl");
    EXPECT_EQ(log.records[0].file, "io/std/FileInputStream");
    // The log pads the error number to eight digits, whereas the exception text above prints it
    // plainly, so the two messages cannot share one expectation.
    EXPECT_EQ(log.records[0].message,
              "Failed to open " + dir + "missing with errno 00000002 (No such file or directory)");

    EXPECT_EQ(thrownText<io::IOException>([&] { io::FileOutputStream out(dir + "no/such/f"); }),
              "Failed to open " + dir + "no/such/f for writing with errno 2 (" + std::strerror(ENOENT) + ")");
}

TEST_F(FileStreams, ReadingAFolderFails) {
    // Some file systems report a folder's end as the largest offset; reading it whole must not try.
    std::filesystem::create_directories(dir + "sub");
    std::filesystem::create_directories(bundle + "data");
    const std::string isDir = std::string(" with errno 21 (") + std::strerror(EISDIR) + ")";
    EXPECT_EQ(thrownText<io::IOException>([&] { io::FileInputStream in(dir + "sub"); }),
              "Failed to open " + dir + "sub" + isDir);
    EXPECT_EQ(thrownText<io::IOException>([&] { io::BundleInputStream in("data"); }),
              "Failed to open " + bundle + "data" + isDir);
}

TEST_F(FileStreams, SkipsBeyondTheSeekRangeFail) {
    writeFile(dir + "f.bin", "0123456789");
    io::FileInputStream in(dir + "f.bin");
    // With the position at 4, adding SIZE_MAX - 3 would wrap round to 0 and look like a valid
    // target. The count 2^63 is the first that does not fit a signed 64-bit offset. Each failed
    // skip must leave the position at 4.
    in.skip(4);
    for (size_t count : {SIZE_MAX, SIZE_MAX - 3, size_t(1) << 63}) {
        EXPECT_EQ(thrownText<io::IOException>([&] { in.skip(count); }),
                  "Failed to skip " + lang::Format("{0}", static_cast<double>(count)).format() +
                      " bytes from " + dir + "f.bin");
        EXPECT_EQ(in.tell(), 4);
    }
}

TEST_F(FileStreams, OutputWritesAndAppends) {
    {
        io::FileOutputStream out(dir + "o.txt");
        EXPECT_EQ(out.write("abc", 3), 3u);
        EXPECT_EQ(out.toString(), dir + "o.txt");
    }
    {
        // The second argument makes the stream append, so the earlier "abc" stays. The braces
        // close each stream before the file is opened again or read.
        io::FileOutputStream out(dir + "o.txt", true);
        out.write("de", 2);
    }
    EXPECT_EQ(readFile(dir + "o.txt"), "abcde");
}

TEST_F(FileStreams, FullDeviceWriteFailsWithTheMessage) {
    // On Linux this device refuses every write for lack of space; systems without it skip the
    // test.
    if (!exists("/dev/full")) GTEST_SKIP();
    io::FileOutputStream out("/dev/full", true);
    const std::string big(1 << 16, 'x');
    EXPECT_EQ(thrownText<io::IOException>([&] { out.write(big.data(), big.size()); }),
              "Failed to write 65536 bytes to /dev/full");
}

TEST_F(FileStreams, RootedInputStreamsResolveUnderTheirRoots) {
    writeFile(appData + "save.dat", "app");
    writeFile(bundle + "data/x.png", "bundle");
    io::AppDataInputStream a("save.dat"), b("/save.dat");
    EXPECT_EQ(a.toString(), appData + "save.dat");
    EXPECT_EQ(b.toString(), a.toString());
    EXPECT_EQ(io::InputStream::readAllAsString(b), "app");
    io::BundleInputStream c("/data/x.png");
    EXPECT_EQ(c.toString(), bundle + "data/x.png");
    EXPECT_EQ(c.available(), 6u);
    char buf[3];
    EXPECT_EQ(c.read(buf, 3), 3u);
    EXPECT_EQ(c.tell(), 3);
}

TEST_F(FileStreams, RootedPathsCannotClimbOutOfTheRoot) {
    writeFile(dir + "secret", "s");
    // What counts is where the path ends up: "a/../../secret" enters a folder first and still
    // leaves the root. A backslash is treated as a separator too.
    for (const char* path : {"../secret", "a/../../secret", "/../secret", "..\\secret", ".."}) {
        EXPECT_THROW(io::AppDataInputStream in(path), io::IOException) << path;
        EXPECT_THROW(io::AppDataOutputStream out(path), io::IOException) << path;
    }
    writeFile(appData + "b", "in");
    // The folder a does not exist, so the path has to be reduced to "b" before it is opened; given
    // to the system as it stands, it would fail.
    io::AppDataInputStream inside("a/../b");
    EXPECT_EQ(io::InputStream::readAllAsString(inside), "in");
}

TEST_F(FileStreams, SafeSaveReplacesTheTargetOnlyOnDestruction) {
    writeFile(appData + "s.dat", "old");
    {
        lang::Ptr<io::OutputStream> out = new io::AppDataOutputStream("/s.dat");
        EXPECT_EQ(out->toString(), appData + "s.dat");
        EXPECT_EQ(out->write("new content", 11), 11u);
        // Still the old content after a complete write, as only destruction replaces the target.
        EXPECT_EQ(readFile(appData + "s.dat"), "old");
        // The bytes go to a temporary of the stream's own beside the target.
        const auto names = folderEntries(appData);
        ASSERT_EQ(names.size(), 2u);
        // The folder holds just two names, so whichever is not the target is the temporary. Its
        // name must begin with the target's.
        const std::string temporary = names[0] == "s.dat" ? names[1] : names[0];
        EXPECT_EQ(temporary.rfind("s.dat", 0), 0u) << temporary;
    }
    EXPECT_EQ(readFile(appData + "s.dat"), "new content");
    EXPECT_EQ(folderEntries(appData), std::vector<std::string>{"s.dat"});
    { io::AppDataOutputStream synced("s.dat", true); }
    // A stream destroyed without a write still commits, leaving an empty file.
    EXPECT_EQ(readFile(appData + "s.dat"), "");
}

TEST_F(FileStreams, SafeSaveAfterAFailedWriteKeepsTheOldTarget) {
    writeFile(appData + "s.dat", "old");
    // A file-size limit makes the temporary file refuse the bytes.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Exceeding the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead and the stream can report it.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    {
        io::AppDataOutputStream out("s.dat");
        const std::string big(1 << 16, 'x');
        const std::string first = thrownText<io::IOException>([&] { out.write(big.data(), big.size()); });
        EXPECT_EQ(first, "Failed to write 65536 bytes to " + appData + "s.dat");
        // One byte would fit under the limit, but a stream that has failed refuses further writes.
        // Otherwise a file with a gap could be committed on destruction.
        EXPECT_EQ(thrownText<io::IOException>([&] { out.write("x", 1); }),
                  "Writing to " + appData + "s.dat failed, stream state broken");
    }
    // Limit and signal handling belong to the whole process, so they are restored before other
    // tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(readFile(appData + "s.dat"), "old");
    EXPECT_EQ(folderEntries(appData), std::vector<std::string>{"s.dat"});
}

TEST_F(FileStreams, SafeSaveThatCannotRenameLogsAndKeepsTheTarget) {
    // The inner folder makes "d" a non-empty directory, which a rename cannot replace with a file.
    std::filesystem::create_directories(appData + "d/inner");
    LogCapture log;
    {
        // A folder in the way of the rename: the rename fails.
        io::AppDataOutputStream out("d");
        out.write("x", 1);
    }
    EXPECT_TRUE(std::filesystem::is_directory(appData + "d"));
    // The rename happens during destruction, so the failure is reported by a log record and not by
    // an exception.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, lang::log::ERROR);
    EXPECT_EQ(log.records[0].tag, "AppDataOutputStream");
    EXPECT_EQ(log.records[0].function, "~Impl");
    EXPECT_NE(log.records[0].message.find("not saving " + appData + "d"), std::string::npos);
    EXPECT_EQ(folderEntries(appData), std::vector<std::string>{"d"});
}

TEST_F(FileStreams, SafeSaveOpenFailureNamesTheTarget) {
    // The message names the requested target, although the file being opened is a temporary.
    EXPECT_EQ(thrownText<io::IOException>([&] { io::AppDataOutputStream out("no/dir/f"); }),
              "Failed to open " + appData + "no/dir/f for writing, with errno 2 (" + std::strerror(ENOENT) +
                  ")");
}

namespace {

// A save that shows whether it is whole: "<letter> <length>\n" then length times the letter.
std::string wholeSave(char letter, size_t length) {
    return std::string(1, letter) + " " + std::to_string(length) + "\n" + std::string(length, letter);
}

// Rebuilds the whole text from its first letter and the number in its header, then compares. A
// wrong length, a foreign letter or a missing tail therefore all fail. The size check comes first
// because the number is read from the third character on. "x 0\n" is a valid save of length 0.
bool isWholeSave(const std::string& text) {
    const size_t newline = text.find('\n');
    if (text.size() < 3 || newline == std::string::npos) return false;
    return text == wholeSave(text[0], std::strtoul(text.c_str() + 2, nullptr, 10));
}

// Short enough for a failure message: the header of a whole save, else the size of the mix.
std::string describeSave(const std::string& text) {
    return isWholeSave(text) ? text.substr(0, text.find('\n'))
                             : "a mix of " + std::to_string(text.size()) + " bytes";
}

// Writes the content in pieces, so that two streams can take turns.
void writeInPieces(io::OutputStream& out, const std::string& content, size_t from, size_t to) {
    // Both ends are limited by the content's size, so a range beyond it writes nothing. A range of
    // 5000 bytes goes out as seven pieces of 700 and one of 100.
    for (size_t at = from; at < std::min(to, content.size()); at += 700)
        out.write(content.data() + at, std::min<size_t>(700, std::min(to, content.size()) - at));
}

} // namespace

TEST_F(FileStreams, SafeSavesOfOnePathOpenAtOnceLeaveOneWholeSave) {
    const std::string longer = wholeSave('a', 50000), shorter = wholeSave('b', 20000);
    for (bool longerFirst : {true, false}) {
        writeFile(appData + "s.dat", "old");
        auto a = std::make_unique<io::AppDataOutputStream>("s.dat");
        // Opened while the first stream is still open, so the two need separate temporaries.
        auto b = std::make_unique<io::AppDataOutputStream>("s.dat", true);
        // The streams alternate every 5000 bytes. After 20000 the shorter save is complete and its
        // calls do nothing, while the longer one goes on. With a shared temporary the result would
        // be a mix of both letters.
        for (size_t at = 0; at < longer.size(); at += 5000) {
            writeInPieces(*a, longer, at, at + 5000);
            writeInPieces(*b, shorter, at, at + 5000);
        }
        // The stream destroyed last commits last.
        (longerFirst ? a : b).reset();
        EXPECT_EQ(describeSave(readFile(appData + "s.dat")), describeSave(longerFirst ? longer : shorter));
        (longerFirst ? b : a).reset();
        EXPECT_EQ(describeSave(readFile(appData + "s.dat")), describeSave(longerFirst ? shorter : longer));
        EXPECT_EQ(folderEntries(appData), std::vector<std::string>{"s.dat"});
    }
}

TEST_F(FileStreams, SafeSavesAreReadableByTheOwnerOnly) {
    // This mask would give an ordinary new file mode 0644, so the 0600 expected below has to come
    // from the stream itself. The existing target with 0644 shows that the old mode is not carried
    // over either.
    const mode_t previous = umask(022);
    writeFile(appData + "old.dat", "old");
    std::filesystem::permissions(appData + "old.dat", std::filesystem::perms(0644));
    for (const char* name : {"new.dat", "old.dat"}) {
        { io::AppDataOutputStream(name).write("x", 1); }
        struct stat st {};
        ASSERT_EQ(stat((appData + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    umask(previous);
}

TEST_F(FileStreams, NextSaveRemovesTemporariesOfKilledSavesOnly) {
    writeFile(appData + "s.dat", "old");
    writeFile(appData + "other.dat", "other");
    writeFile(appData + "s.dat.tmp", "a file of the user's that only looks alike");
    // This stream stays open during the later saves of the same path, so its temporary must be
    // told apart from those of dead processes.
    auto live = std::make_unique<io::AppDataOutputStream>("s.dat");
    live->write("live", 4);
    const auto before = folderEntries(appData);
    // Children that die in the middle of their saves leave their temporaries behind.
    for (const char* path : {"s.dat", "other.dat"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Never deleted, and the kill signal allows no cleanup, so the destructor does not run
            // and the temporary stays on disk.
            auto* out = new io::AppDataOutputStream(path);
            out->write("partial", 7);
            raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    std::vector<std::string> leftovers;
    for (const auto& name : folderEntries(appData))
        if (std::find(before.begin(), before.end(), name) == before.end()) leftovers.push_back(name);
    // The folder list is sorted, so the leftover of other.dat comes first and that of s.dat
    // second.
    ASSERT_EQ(leftovers.size(), 2u);
    ASSERT_EQ(leftovers[1].rfind("s.dat.", 0), 0u);
    {
        io::AppDataOutputStream next("s.dat");
        next.write("next", 4);
        // Gone: the killed save of s.dat. Kept: the live stream's temporary, the killed save of
        // another path and the user's file.
        const auto during = folderEntries(appData);
        const auto has = [&](const std::string& name) {
            return std::find(during.begin(), during.end(), name) != during.end();
        };
        EXPECT_FALSE(has(leftovers[1]));
        EXPECT_TRUE(has(leftovers[0]));
        for (const auto& name : before)
            EXPECT_TRUE(has(name)) << name;
        // The two extra names are the leftover of other.dat and the temporary of the stream that
        // is open now.
        EXPECT_EQ(during.size(), before.size() + 2);
    }
    EXPECT_EQ(readFile(appData + "s.dat"), "next");
    // The older stream is destroyed last, so its content replaces "next".
    live.reset();
    EXPECT_EQ(readFile(appData + "s.dat"), "live");
    EXPECT_EQ(readFile(appData + "s.dat.tmp"), "a file of the user's that only looks alike");
    { io::AppDataOutputStream("other.dat").write("o", 1); }
    // Saving other.dat clears the leftover of that path, which the save of s.dat had to leave
    // alone.
    EXPECT_EQ(folderEntries(appData), (std::vector<std::string>{"other.dat", "s.dat", "s.dat.tmp"}));
}

TEST_F(FileStreams, TwoProcessesSavingInALoopLeaveOneWholeSave) {
    { io::AppDataOutputStream("s.dat").write("x 0\n", 4); }
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        // The parent goes on to fork the next child; the rest of the loop body runs in the child
        // alone.
        if (children[child] != 0) continue;
        int broken = 0;
        for (size_t round = 0; round < 150; ++round) {
            {
                io::AppDataOutputStream out("s.dat");
                // The length varies between 3000 and 7999 from round to round, so parts of two
                // different saves would not match a single header.
                const std::string content = wholeSave(child ? 'b' : 'a', 3000 + round * 97 % 5000);
                writeInPieces(out, content, 0, content.size());
            }
            // The other process may have replaced the file in the meantime, so the check asks only
            // for a whole save, not for this child's own.
            broken += !isWholeSave(readFile(appData + "s.dat"));
        }
        // Ends the child at once. Returning would let it run the rest of the test and the cleanup
        // that belong to the parent.
        std::_Exit(broken == 0 ? 0 : 1);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(isWholeSave(readFile(appData + "s.dat")));
    EXPECT_EQ(folderEntries(appData), std::vector<std::string>{"s.dat"});
}

TEST_F(FileStreams, MemoryMappedFiles) {
    writeFile(dir + "m.bin", "mapped");
    writeFile(dir + "empty", "");
    io::MemoryMappedFile m(dir + "m.bin");
    ASSERT_EQ(m.length(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), 6), "mapped");
    // POSIX refuses to map zero bytes, so an empty file is a case of its own: length 0 and a null
    // pointer instead of an error.
    io::MemoryMappedFile e(dir + "empty");
    EXPECT_EQ(e.length(), 0u);
    EXPECT_EQ(e.data(), nullptr);
    EXPECT_EQ(thrownText<io::IOException>([&] { io::MemoryMappedFile x(dir + "none"); }),
              "Failed to open " + dir + "none with errno 2 (" + std::strerror(ENOENT) + ")");
}

// The default is worked out when first asked for and then kept. After the app data root moves to
// /y/, the path under /x/app is still returned until setCacheRoot is called again. A root given
// without a closing slash gets one when the path is joined.
TEST_F(FileStreams, CacheRootDefaultsUnderAppData) {
    io::setCacheRoot("");
    io::setAppDataRoot("/x/app");
    EXPECT_EQ(io::getCacheRoot(), "/x/app/Kestra-Cache/");
    io::setAppDataRoot("/y/");
    EXPECT_EQ(io::getCacheRoot(), "/x/app/Kestra-Cache/");
    io::setCacheRoot("");
    EXPECT_EQ(io::getCacheRoot(), "/y/Kestra-Cache/");
}
