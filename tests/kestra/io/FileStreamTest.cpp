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

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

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

} // namespace

using FileStreams = TempRoots;

TEST_F(FileStreams, ReadsAFileAndReportsShortReadsAtTheEnd) {
    writeFile(dir + "f.bin", std::string(40, 'x'));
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
        io::FileOutputStream out(dir + "o.txt", true);
        out.write("de", 2);
    }
    EXPECT_EQ(readFile(dir + "o.txt"), "abcde");
}

TEST_F(FileStreams, FullDeviceWriteFailsWithTheMessage) {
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
    for (const char* path : {"../secret", "a/../../secret", "/../secret", "..\\secret", ".."}) {
        EXPECT_THROW(io::AppDataInputStream in(path), io::IOException) << path;
        EXPECT_THROW(io::AppDataOutputStream out(path), io::IOException) << path;
    }
    writeFile(appData + "b", "in");
    io::AppDataInputStream inside("a/../b");
    EXPECT_EQ(io::InputStream::readAllAsString(inside), "in");
}

TEST_F(FileStreams, SafeSaveReplacesTheTargetOnlyOnDestruction) {
    writeFile(appData + "s.dat", "old");
    {
        lang::Ptr<io::OutputStream> out = new io::AppDataOutputStream("/s.dat");
        EXPECT_EQ(out->toString(), appData + "s.dat");
        EXPECT_EQ(out->write("new content", 11), 11u);
        EXPECT_EQ(readFile(appData + "s.dat"), "old");
        EXPECT_TRUE(exists(appData + "s.dat.tmp"));
    }
    EXPECT_EQ(readFile(appData + "s.dat"), "new content");
    EXPECT_FALSE(exists(appData + "s.dat.tmp"));
    { io::AppDataOutputStream synced("s.dat", true); }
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
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    {
        io::AppDataOutputStream out("s.dat");
        const std::string big(1 << 16, 'x');
        const std::string first = thrownText<io::IOException>([&] { out.write(big.data(), big.size()); });
        EXPECT_EQ(first, "Failed to write 65536 bytes to " + appData + "s.dat");
        EXPECT_EQ(thrownText<io::IOException>([&] { out.write("x", 1); }),
                  "Writing to " + appData + "s.dat failed, stream state broken");
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(readFile(appData + "s.dat"), "old");
    EXPECT_TRUE(exists(appData + "s.dat.tmp"));
}

TEST_F(FileStreams, SafeSaveThatCannotRenameLogsAndKeepsTheTarget) {
    std::filesystem::create_directories(appData + "d/inner");
    LogCapture log;
    {
        // A folder in the way of the rename: the rename fails.
        io::AppDataOutputStream out("d");
        out.write("x", 1);
    }
    EXPECT_TRUE(std::filesystem::is_directory(appData + "d"));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, lang::log::ERROR);
    EXPECT_EQ(log.records[0].tag, "AppDataOutputStream");
    EXPECT_EQ(log.records[0].function, "~Impl");
    EXPECT_NE(log.records[0].message.find("not saving " + appData + "d"), std::string::npos);
}

TEST_F(FileStreams, SafeSaveOpenFailureNamesTheTarget) {
    EXPECT_EQ(thrownText<io::IOException>([&] { io::AppDataOutputStream out("no/dir/f"); }),
              "Failed to open " + appData + "no/dir/f for writing, with errno 2 (" + std::strerror(ENOENT) +
                  ")");
}

TEST_F(FileStreams, MemoryMappedFiles) {
    writeFile(dir + "m.bin", "mapped");
    writeFile(dir + "empty", "");
    io::MemoryMappedFile m(dir + "m.bin");
    ASSERT_EQ(m.length(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), 6), "mapped");
    io::MemoryMappedFile e(dir + "empty");
    EXPECT_EQ(e.length(), 0u);
    EXPECT_EQ(e.data(), nullptr);
    EXPECT_EQ(thrownText<io::IOException>([&] { io::MemoryMappedFile x(dir + "none"); }),
              "Failed to open " + dir + "none with errno 2 (" + std::strerror(ENOENT) + ")");
}

TEST_F(FileStreams, CacheRootDefaultsUnderAppData) {
    io::setCacheRoot("");
    io::setAppDataRoot("/x/app");
    EXPECT_EQ(io::getCacheRoot(), "/x/app/Kestra-Cache/");
    io::setAppDataRoot("/y/");
    EXPECT_EQ(io::getCacheRoot(), "/x/app/Kestra-Cache/");
    io::setCacheRoot("");
    EXPECT_EQ(io::getCacheRoot(), "/y/Kestra-Cache/");
}
