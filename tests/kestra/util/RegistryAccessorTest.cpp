/*
 * Exercises a registry kept in an encrypted file that scoped accessors load and save. The
 * outermost accessor reads the file, nested ones share its value in memory, and a release normally
 * writes the value back. Many tests look at the file from outside, by decrypting it themselves or
 * by starting a second process, so that a value merely left in memory cannot pass. Others damage
 * the file, block access to it or kill the writer, and check that the old content survives. The
 * root folder and the key are global settings, so both are set before an accessor is made.
 */
#include "util/RegistryAccessor.h"

#include "io/AppDataInputStream.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "util/AesCipher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using util::JSON;
using util::RegistryAccessor;

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> testKey() {
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(0xA0 + i);
    return key;
}

// Callers end the root with a slash, also when it names a folder that cannot exist. Root and key
// are process-wide, so one call serves all threads of a test.
void useRoot(const std::string& root) {
    io::setAppDataRoot(root);
    RegistryAccessor::setKey(testKey());
}

// A second run of this program plays one side of the restart test and exits before any test runs.
const int childRole = [] {
    // Without the variable this is an ordinary test run: the role is 0 and start-up goes on.
    const char* role = std::getenv("KESTRA_REGISTRY_CHILD");
    if (!role) return 0;
    useRoot(std::getenv("KESTRA_REGISTRY_ROOT"));
    int code = 0;
    {
        // The accessor lives in a block of its own because its destructor does the saving, and
        // _Exit below runs no destructors.
        RegistryAccessor accessor;
        JSON& value = accessor.getRegistry();
        if (std::string(role) == "write") {
            value["install"]["id"] = "abc-123";
            value["install"]["count"] = 3;
            value["install"]["ratio"] = 0.25;
            value["install"]["flags"] = JSON(JSON::ArrayType{JSON(true), JSON()});
        } else {
            const JSON& install = value.at("install");
            // The exit code is the only thing that goes back to the parent: 0 when all values came
            // back with their types, 3 otherwise.
            code = install.at("id").getString() == "abc-123" && install.at("count").getInt() == 3 &&
                           install.at("ratio").getDouble() == 0.25 && install.at("flags").at(0).getBool() &&
                           install.at("flags").at(1).getType() == JSON::Null
                       ? 0
                       : 3;
        }
    }
    std::_Exit(code);
}();

// Collects log records from construction to destruction, so its scope decides which messages a
// test sees. The mutex is there because records may come from a thread other than the one that
// asks.
class LogCapture : public lang::log::Listener {
public:
    LogCapture() { lang::log::addListener(this); }
    ~LogCapture() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(record.message);
        // The comparison adds 1 for an error and 0 for other levels.
        m_errors += record.level == lang::log::ERROR;
    }
    int errors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    bool any() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_messages.empty();
    }
    bool contains(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& message : m_messages)
            if (message.find(part) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    int m_errors = 0;
};

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the file without an accessor, which would otherwise save again on its release and change
// the bytes under test.
JSON decryptFile(const fs::path& path) {
    util::AesCipher cipher(testKey(), 0, util::AesCipher::PAD_MODE_RANDOM);
    std::vector<uint8_t> plain;
    EXPECT_TRUE(cipher.decrypt(readBytes(path), plain));
    return JSON::parse(std::string(plain.begin(), plain.end()));
}

class RegistryAccessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs that go on side by side out of each other's folders.
        // What an earlier process with the same id left there is removed first.
        m_root =
            fs::temp_directory_path() / ("kestra-registry-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        useRoot(m_root.string() + "/");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Moves the test's folder to memory where there is one: killing a process loses no written
    // data, so what such a test checks does not depend on the disk, and its fsyncs cost nothing.
    void useMemoryFolder() {
        if (!fs::is_directory("/dev/shm")) return;
        // The first folder has to go now: TearDown removes only the one m_root names at the end.
        fs::remove_all(m_root);
        m_root = fs::path("/dev/shm") / m_root.filename();
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        useRoot(m_root.string() + "/");
    }

    fs::path file() const { return m_root / "kestra.registry"; }

    fs::path m_root;
};

TEST_F(RegistryAccessorTest, SurvivesProcessRestart) {
    // Starts this same program again in the given role and returns its exit code, 127 if it could
    // not be started, or -1 if a signal ended it. The new process shares no memory with the
    // writer, so what it reads can only come from the file.
    const auto run = [&](const char* role) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("KESTRA_REGISTRY_CHILD", role, 1);
            ::setenv("KESTRA_REGISTRY_ROOT", (m_root.string() + "/").c_str(), 1);
            ::execl("/proc/self/exe", "registry-child", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("write"), 0);
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(run("read"), 0);

    RegistryAccessor accessor;
    EXPECT_EQ(accessor.getRegistry().at("install").at("id").getString(), "abc-123");
}

TEST_F(RegistryAccessorTest, FirstStartIsQuietAndWritesTheFile) {
    LogCapture log;
    {
        RegistryAccessor accessor;
        EXPECT_EQ(accessor.getRegistry().getType(), JSON::Object);
        accessor.getRegistry()["k"] = 1;
    }
    // A missing file is normal on the first start: it is neither logged nor treated as a damaged
    // one.
    EXPECT_FALSE(log.any());
    EXPECT_EQ(decryptFile(file()).at("k").getInt(), 1);
    EXPECT_FALSE(fs::exists(m_root / "kestra.registry.corrupt"));
}

TEST_F(RegistryAccessorTest, FlushSavesNowAndThrowsWhatTheWriteThrew) {
    {
        RegistryAccessor accessor;
        accessor.getRegistry()["k"] = 2;
        accessor.flush();
        // Checked while the accessor is still alive, so the content cannot come from the save at
        // its release.
        EXPECT_EQ(decryptFile(file()).at("k").getInt(), 2);
    }
    // A file where the folder should be: no one can write there, whatever the permissions.
    writeBytes(m_root / "blocker", {});
    useRoot((m_root / "blocker").string() + "/");
    LogCapture log;
    {
        RegistryAccessor accessor;
        accessor.getRegistry()["k"] = 3;
        EXPECT_THROW(accessor.flush(), std::exception);
    }
    // The failure was the caller's to handle; the accessor does not try again when it goes.
    EXPECT_FALSE(log.contains("flush"));
}

TEST_F(RegistryAccessorTest, NestedAccessorsReadOnceAndSaveAtEveryRelease) {
    {
        RegistryAccessor seed;
        seed.getRegistry()["v"] = "file";
    }
    RegistryAccessor outer;
    EXPECT_EQ(outer.getRegistry().at("v").getString(), "file");
    outer.getRegistry()["v"] = "memory";
    // With the file gone, a reload by the inner accessor could not find the value, and the file
    // decrypted further down must be one the inner release wrote.
    fs::remove(file());
    {
        RegistryAccessor inner;
        // Not reloaded: the file is gone, yet the value is the one in memory.
        EXPECT_EQ(inner.getRegistry().at("v").getString(), "memory");
        inner.getRegistry()["inner"] = true;
    }
    // The release of a nested accessor saves too, although the outer one is still held.
    EXPECT_TRUE(decryptFile(file()).at("inner").getBool());
    outer.getRegistry()["outer"] = 2;
}

TEST_F(RegistryAccessorTest, OuterAccessorReloadsFromTheFile) {
    {
        RegistryAccessor accessor;
        accessor.getRegistry()["v"] = 1;
    }
    {
        // Changes the file behind the accessor's back while none is alive. The value in memory is
        // still 1, so reading 2 proves that the next outermost accessor loads again.
        util::AesCipher cipher(testKey(), 0, util::AesCipher::PAD_MODE_RANDOM);
        const std::string text = "{\"v\":2}";
        std::vector<uint8_t> bytes;
        cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), bytes);
        writeBytes(file(), bytes);
    }
    RegistryAccessor accessor;
    EXPECT_EQ(accessor.getRegistry().at("v").getInt(), 2);
}

TEST_F(RegistryAccessorTest, SecondThreadWaitsAndSeesTheChanges) {
    std::atomic<bool> entered{false};
    std::string seen;
    std::thread other;
    {
        RegistryAccessor accessor;
        // The constructor of the second accessor has to block until the first is released, so
        // entered stays false as long as this block lasts.
        other = std::thread([&] {
            RegistryAccessor second;
            entered = true;
            seen = second.getRegistry().at("from").getString();
        });
        // Gives the other thread time to reach the constructor. If it is slower than that, the
        // check below still holds, so a busy machine causes no false failure.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(entered.load());
        accessor.getRegistry()["from"] = "first";
    }
    // Joining has to wait until the first accessor is gone: inside the block, both threads would
    // wait for each other. After the join, seen can be read without a lock.
    other.join();
    EXPECT_EQ(seen, "first");
}

// Each increment reads, changes and saves under one accessor. Four threads with ten rounds each
// must give 40; two overlapping rounds would lose one and end lower.
TEST_F(RegistryAccessorTest, ManyThreadsKeepEveryIncrement) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i) {
                RegistryAccessor accessor;
                JSON& value = accessor.getRegistry()["count"];
                // The very first round finds no number yet and starts at 1.
                value = value.getType() == JSON::Number ? value.getInt() + 1 : 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    RegistryAccessor accessor;
    EXPECT_EQ(accessor.getRegistry().at("count").getInt(), 40);
}

TEST_F(RegistryAccessorTest, UnreadableFilesAreKeptAsideBeforeSaving) {
    util::AesCipher cipher(testKey(), 0, util::AesCipher::PAD_MODE_RANDOM);
    std::vector<uint8_t> notJson;
    // The comma between the members is missing, so this decrypts well but does not parse. The
    // token is there to be searched for in the log.
    const std::string text = "{\"a\":1 \"token\":\"secret-token\"}";
    cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), notJson);
    // A saved file that lost its last block: the block before it ends in text, not in a fill byte.
    std::vector<uint8_t> truncated;
    // These 47 characters and one fill byte make three blocks. Without the last block 32 bytes
    // remain, ending in the letter n, whose value 110 is too large for a fill length in blocks of
    // 16.
    const std::string saved = "{\"install\":{\"id\":\"abcdefghijklmnopqrstuvwxyz\"}}";
    cipher.encrypt(std::vector<uint8_t>(saved.begin(), saved.end()), truncated);
    truncated.erase(truncated.end() - 16, truncated.end());
    std::vector<uint8_t> wrongKey;
    util::AesCipher(std::vector<uint8_t>(32, 1), 0, util::AesCipher::PAD_MODE_PKCS7)
        .encrypt(std::vector<uint8_t>(30, 'x'), wrongKey);
    // The type is what the accessor holds after the failed load: Null when decrypting failed, an
    // empty start as Object when only the parse did.
    const struct {
        std::vector<uint8_t> bytes;
        const char* logged;
        JSON::Type type;
    } cases[] = {
        {std::vector<uint8_t>(17, 7), "Decrypting Registry failed (file or data corrupted?)", JSON::Null},
        {truncated, "Decrypting Registry failed (file or data corrupted?)", JSON::Null},
        {notJson, "Registry load failed because the file seems to be corrupted: Parsing JSON failed!",
         JSON::Object},
        // Garbage either fails the fill check or the parse: both messages say so.
        {wrongKey, "corrupted", JSON::Null},
    };
    // Each copy keeps its own name: later ones never replace the first.
    const char* kept[] = {"kestra.registry.corrupt", "kestra.registry.corrupt.1", "kestra.registry.corrupt.2",
                          "kestra.registry.corrupt.3"};
    // The folder is not emptied between the cases, so case i finds i copies already there and must
    // add the name kept[i].
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        writeBytes(file(), c.bytes);
        // A new capture for each case, so that a message from an earlier one cannot satisfy the
        // check.
        LogCapture log;
        {
            RegistryAccessor accessor;
            // With the wrong key either step may fail, which leaves the type open. Comparing as
            // std::string compares the text and not the pointers.
            if (c.logged != std::string("corrupted")) {
                EXPECT_EQ(accessor.getRegistry().getType(), c.type) << c.logged;
            }
            accessor.getRegistry()["fresh"] = true;
        }
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        // Decrypted content stays out of the log.
        EXPECT_FALSE(log.contains("secret-token"));
        EXPECT_EQ(readBytes(m_root / kept[i]), c.bytes) << c.logged;
        EXPECT_TRUE(decryptFile(file()).at("fresh").getBool());
    }
    // Looks at all copies once more, since a later case could have replaced one after its own
    // check.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(readBytes(m_root / kept[i]), cases[i].bytes) << kept[i];
}

namespace {

// Uses up every free descriptor below a lowered limit, so that the next open fails with EMFILE.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        // The lower limit also bounds the loop below, which opens until the first failure and
        // would run long under a high one.
        low.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_fds.push_back(fd);
    }
    ~DescriptorsExhausted() { release(); }
    // Can be called early and again by the destructor: the list is then empty, so no descriptor is
    // closed twice, and setting the saved limit again changes nothing.
    void release() {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
};

} // namespace

TEST_F(RegistryAccessorTest, FileThatCannotBeReadIsKeptAndNotOverwritten) {
    // A failed open and its log, and a read of the seed, come before the descriptors run out: the
    // sanitizer's check of a virtual call needs a descriptor of its own the first time it meets a type.
    LogCapture log;
    try {
        io::AppDataInputStream missing("missing");
    } catch (const std::exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "%s", e.what());
    }
    {
        RegistryAccessor seed;
        seed.getRegistry()["login"] = "kept";
    }
    { RegistryAccessor reread; }
    // Taken after the second accessor, because its release wrote the file anew with a different
    // random fill.
    const std::vector<uint8_t> saved = readBytes(file());
    const int errorsBefore = log.errors();
    {
        DescriptorsExhausted exhausted;
        RegistryAccessor accessor;
        // Only the load runs without descriptors. From here on a save could succeed, so an
        // unchanged file shows that the accessor holds it back on purpose.
        exhausted.release();
        EXPECT_EQ(accessor.getRegistry().getType(), JSON::Object);
        accessor.getRegistry()["login"] = "lost";
        {
            // A nested release normally saves; after a failed read of the file it must not do so
            // either.
            RegistryAccessor nested;
            nested.getRegistry()["nested"] = true;
        }
    }
    EXPECT_TRUE(log.contains(std::string("errno 24 (") + std::strerror(EMFILE) + ")"));
    EXPECT_GT(log.errors(), errorsBefore);
    EXPECT_EQ(readBytes(file()), saved);
    // A file that could not be opened is not a damaged one, so it is not set aside.
    EXPECT_FALSE(fs::exists(m_root / "kestra.registry.corrupt"));

    // Once the cause is gone the old values are back, and saving works again.
    {
        RegistryAccessor accessor;
        EXPECT_EQ(accessor.getRegistry().at("login").getString(), "kept");
        EXPECT_FALSE(accessor.getRegistry().hasKey("nested"));
        accessor.getRegistry()["after"] = 1;
    }
    EXPECT_EQ(decryptFile(file()).at("after").getInt(), 1);
}

// Sends a byte after every save it made, until it is killed.
[[noreturn]] void saveUntilKilled(int progress) {
    for (;;) {
        {
            RegistryAccessor accessor;
            JSON& value = accessor.getRegistry();
            // The blob follows from n, so a reader can tell whether both belong to the same save.
            // For n = 100 it is 100 % 97 * 13 = 39 characters long and made of the letter at
            // offset 100 % 26 = 22, a w.
            const int64_t n = value.at("n").getInt() + 1;
            value["n"] = n;
            value["blob"] = std::string(static_cast<size_t>(n % 97 * 13), static_cast<char>('a' + n % 26));
        }
        // Sent after the block, when the accessor is released and the save is complete.
        if (::write(progress, "s", 1) != 1) std::_Exit(1);
    }
}

TEST_F(RegistryAccessorTest, SavesKilledAtRandomMomentsLeaveAWholeRegistry) {
    useMemoryFolder();
    {
        // The seed obeys the same rule: for n = 0 the blob has length 0.
        RegistryAccessor seed;
        seed.getRegistry()["n"] = 0;
        seed.getRegistry()["blob"] = "";
    }
    // The fixed seed repeats the chosen numbers in each run, though the moment of a kill still
    // depends on scheduling.
    std::mt19937 random(20261226);
    int64_t last = 0;
    int killedMidSave = 0;
    for (int round = 0; round < 300; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            saveUntilKilled(pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // Lets the child finish a few saves, then kills it somewhere in the next one.
        char byte;
        // Waits for 0 to 2 finished saves. The parent has closed its own writing end, so a child
        // that died early makes the read return 0 instead of blocking forever.
        for (int saves = random() % 3; saves > 0; --saves)
            ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
        std::atomic<unsigned> spin{0};
        for (unsigned i = random() % 200000; i > 0; --i)
            spin.fetch_add(1, std::memory_order_relaxed);
        ::kill(pid, SIGKILL);
        int status = 0;
        // Once the child is reaped it can write no more, so the folder can be inspected.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        // More than one entry means that the kill left a temporary file beside the registry.
        killedMidSave += std::distance(fs::directory_iterator(m_root), fs::directory_iterator()) > 1;

        LogCapture log;
        {
            RegistryAccessor accessor;
            const JSON& value = accessor.getRegistry();
            const int64_t n = value.at("n").getInt();
            // The child may have been killed before its first save of the round, so n may equal
            // the last one but never fall behind it.
            ASSERT_GE(n, last) << "round " << round;
            ASSERT_EQ(value.at("blob").getString(),
                      std::string(static_cast<size_t>(n % 97 * 13), static_cast<char>('a' + n % 26)))
                << "round " << round;
            last = n;
        }
        ASSERT_EQ(log.errors(), 0) << "round " << round;
        // The parent's save removed what the killed one left behind.
        ASSERT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1)
            << "round " << round;
    }
    EXPECT_GT(last, 0);
    // How many kills hit the middle of a save depends on timing, so the number is printed and not
    // checked.
    std::printf("%d of 300 kills left a temporary behind, %lld saves made\n", killedMidSave,
                static_cast<long long>(last));
}

TEST_F(RegistryAccessorTest, RandomFillChangesTheLastBlock) {
    {
        RegistryAccessor accessor;
        accessor.getRegistry()["value"] = "some text";
    }
    // An accessor that changes nothing still saves on release. Both files therefore hold the same
    // text in the same length and differ only through the random fill.
    const std::vector<uint8_t> first = readBytes(file());
    { RegistryAccessor accessor; }
    const std::vector<uint8_t> second = readBytes(file());
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    EXPECT_EQ(decryptFile(file()).toString(false), "{\"value\":\"some text\"}");
}

TEST_F(RegistryAccessorTest, WithoutKeyTheFileIsLeftAlone) {
    writeBytes(file(), {1, 2, 3});
    RegistryAccessor::setKey({});
    LogCapture log;
    {
        RegistryAccessor accessor;
        accessor.getRegistry()["x"] = 1;
    }
    EXPECT_TRUE(log.contains("Registry key not configured"));
    // Without a key the file can be neither read nor replaced, so even the change made above stays
    // out of it.
    EXPECT_EQ(readBytes(file()), (std::vector<uint8_t>{1, 2, 3}));
    // The key is static and would otherwise stay empty after this test.
    RegistryAccessor::setKey(testKey());
}

} // namespace
