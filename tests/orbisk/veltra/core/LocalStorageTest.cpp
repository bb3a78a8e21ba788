/*
 * Checks that LocalStorage keeps a text encrypted on disk and copes with files it cannot use. The
 * constructor loads the file, getData() and setData() work on the text in memory, and save() or
 * the destructor writes it if it was changed. A file that does not decrypt is moved to a .corrupt
 * name, while one that cannot be read, or is met without a key, makes the constructor throw. The
 * key is shared by all storages, so the fixture sets it before a test and clears it after.
 */
#include "veltra/core/LocalStorage.h"
#include "CoreTestSupport.h"
#include "kestra/io/TempRoots.h"
#include "util/AesCipher.h"
#include "veltra/core/Exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace nbx::test {
namespace {

const std::vector<uint8_t> TEST_KEY(32, 0x42);

class LocalStorageTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        LocalStorage::setKey(TEST_KEY);
    }
    void TearDown() override {
        LocalStorage::setKey({});
        TempRoots::TearDown();
    }

    static std::string encrypt(const std::string& text, const std::vector<uint8_t>& key) {
        util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_RANDOM);
        std::vector<uint8_t> out;
        cipher.encrypt(std::vector<uint8_t>(text.begin(), text.end()), out);
        return std::string(out.begin(), out.end());
    }
    // One block encrypted as it stands, so its last byte is the fill count the reader sees.
    static std::string encryptBlock(const std::string& block) {
        // Without padding the cipher needs whole blocks, so the text passed in has to be 16 bytes
        // long.
        util::AesCipher cipher(TEST_KEY, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_NOPAD);
        std::vector<uint8_t> out;
        cipher.encrypt(std::vector<uint8_t>(block.begin(), block.end()), out);
        return std::string(out.begin(), out.end());
    }
    static bool hasError(LogRecorder& log) {
        for (const auto& r : log.records())
            if (r.level == lang::log::ERROR && r.tag == "LocalStorage") return true;
        return false;
    }
};

TEST_F(LocalStorageTest, RoundTripEncryptedOnDisk) {
    // The length 20 keeps the zero byte and what follows it. With the 100 letters the text has 120
    // bytes, not a whole number of 16-byte blocks, so the file takes at least 128.
    const std::string text = std::string("state \0 with bytes \xff", 20) + std::string(100, 'x');
    {
        LocalStorage storage("channel.data");
        EXPECT_EQ(storage.getData(), "");
        storage.setData(text);
        EXPECT_FALSE(exists(appData + "channel.data")); // nothing written before save
        storage.save();
    }
    const std::string onDisk = readFile(appData + "channel.data");
    EXPECT_EQ(onDisk.size() % 16, 0u);
    EXPECT_GT(onDisk.size(), text.size());
    EXPECT_EQ(onDisk.find("state"), std::string::npos);

    LocalStorage again("channel.data");
    EXPECT_EQ(again.getData(), text);
}

TEST_F(LocalStorageTest, EmptyTextGivesAnEmptyFile) {
    {
        LocalStorage storage("empty.data");
        // The storage already holds an empty text, yet setting it counts as a change: the file is
        // created.
        storage.setData("");
    } // the destructor saves
    ASSERT_TRUE(exists(appData + "empty.data"));
    EXPECT_EQ(readFile(appData + "empty.data"), "");
    LocalStorage again("empty.data");
    EXPECT_EQ(again.getData(), "");
}

TEST_F(LocalStorageTest, UnchangedStorageWritesNothing) {
    writeFile(appData + "channel.data", encrypt("kept", TEST_KEY));
    // The same write time later shows that neither save() nor the destructor touched the file.
    const auto before = std::filesystem::last_write_time(appData + "channel.data");
    {
        LocalStorage storage("channel.data");
        EXPECT_EQ(storage.getData(), "kept");
        storage.save();
    }
    EXPECT_EQ(std::filesystem::last_write_time(appData + "channel.data"), before);
}

// Files that do not decrypt are kept aside; the storage starts empty and the next save leaves them be.
TEST_F(LocalStorageTest, UndecryptableFilesAreKeptAside) {
    // A fixed seed gives the same bytes in each run.
    std::mt19937 random(7);
    std::string noise(64, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string good = encrypt("some saved state", TEST_KEY);
    // The first three rows are not whole 16-byte blocks; 33 bytes are two blocks and one more. The
    // last one decrypts, but ends in 0x11, a fill count of 17 where a block has 16.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated by one byte", good.substr(0, good.size() - 1)},
        {"one byte", "x"},
        {"not whole blocks", noise.substr(0, 33)},
        {"fill count above a block", encryptBlock(std::string(15, 'a') + '\x11')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(appData + "channel.data", c.bytes);
        // Removes what the last row left, so the check below sees the file this row moved.
        std::filesystem::remove(appData + "channel.data.corrupt");
        LogRecorder log;
        {
            LocalStorage storage("channel.data");
            EXPECT_EQ(storage.getData(), "");
            EXPECT_TRUE(hasError(log));
            EXPECT_EQ(readFile(appData + "channel.data.corrupt"), c.bytes);
            EXPECT_FALSE(exists(appData + "channel.data"));
            storage.setData("fresh");
        }
        EXPECT_EQ(readFile(appData + "channel.data.corrupt"), c.bytes);
        EXPECT_EQ(LocalStorage("channel.data").getData(), "fresh");
    }
}

TEST_F(LocalStorageTest, AnotherKeyNeverGivesTheText) {
    // No k from 0 to 31 matches the test key's 0x42. A wrong key can by chance give a last byte
    // that passes as a fill count, so the result need not be empty, only different.
    for (uint8_t k = 0; k < 32; ++k) {
        writeFile(appData + "other.data", encrypt("secret text", std::vector<uint8_t>(32, k)));
        LocalStorage storage("other.data");
        EXPECT_NE(storage.getData(), "secret text");
    }
}

TEST_F(LocalStorageTest, UnreadableFileThrows) {
    std::filesystem::create_directories(appData + "folder.data");
    EXPECT_EQ(thrownText<Exception>([] { LocalStorage storage("folder.data"); }),
              "LocalStorageImpl: file could not be loaded.");
}

TEST_F(LocalStorageTest, WithoutAKeyAnExistingFileCannotBeLoaded) {
    writeFile(appData + "channel.data", encrypt("kept", TEST_KEY));
    // A missing key says nothing about the file's content, so the file stays in place and is not
    // moved aside.
    LocalStorage::setKey({});
    EXPECT_EQ(thrownText<Exception>([] { LocalStorage storage("channel.data"); }),
              "LocalStorageImpl: file could not be loaded.");
    EXPECT_TRUE(exists(appData + "channel.data"));
    EXPECT_FALSE(exists(appData + "channel.data.corrupt"));
}

TEST_F(LocalStorageTest, FailedSaveThrowsStaysDirtyAndTheDestructorSwallowsIt) {
    writeFile(appData + "blocker", "a file where a folder should be");
    LocalStorage storage("blocker/channel.data");
    storage.setData("text");
    EXPECT_EQ(thrownText<Exception>([&] { storage.save(); }), "LocalStorageImpl: file could not be saved.");
    // Throwing a second time shows the change is still pending; a storage marked as saved would
    // skip the write.
    EXPECT_EQ(thrownText<Exception>([&] { storage.save(); }), "LocalStorageImpl: file could not be saved.");

    std::filesystem::remove(appData + "blocker");
    std::filesystem::create_directories(appData + "blocker");
    storage.save(); // still dirty, so it writes now
    EXPECT_EQ(LocalStorage("blocker/channel.data").getData(), "text");
}

TEST_F(LocalStorageTest, DestructorSwallowsASaveFailure) {
    writeFile(appData + "blocker", "");
    // The save runs in the destructor, where an escaping exception would end the program.
    EXPECT_NO_THROW({
        LocalStorage storage("blocker/channel.data");
        storage.setData("lost");
    });
}

} // namespace
} // namespace nbx::test
