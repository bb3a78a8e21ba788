/*
 * Exercises the keychain over its encrypted file: when it is written, what a run remembers in
 * memory, which status a failure carries and what becomes of an unreadable file. Tests use
 * Keychain for the ordinary path, the shared controller to look past the run's buffer, and the
 * store itself to change or decode the file from outside. A forked child inherits the buffer, so a
 * run without one is made by starting this program again through readInFreshRun; the initialiser
 * of freshReader then answers before any test starts.
 */
#include "pf/Keychain.h"
#include "PfTestSupport.h"
#include "pf/linux/KeychainStore.h"
#include "util/AesCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace pf::test {
namespace {

using Store = linux::KeychainStore;

// A fresh run of this program that only reads one key and exits before any test: 0 when the key
// has no value, 3 when it has.
const int freshReader = [] {
    // Not set in an ordinary run, where the initialiser returns and the tests follow.
    const char* key = std::getenv("KESTRA_PF_KEYCHAIN_READ");
    if (!key) return 0;
    io::setAppDataRoot(std::getenv("KESTRA_PF_APP_DATA"));
    // No fixture has run at this point, so the root, key and bundle identifier are set by hand.
    // They have to agree with those the parent wrote under, or the item is not found.
    KeychainAccessController::setKey(testKey());
    KeychainAccessController::setBundleIdentifier("com.example.game");
    // Ends the process during static initialisation, so main is not reached and no exit handlers
    // run.
    std::_Exit(Keychain::stringForKey(key) ? 3 : 0);
}();

// Returns the reader's exit code, 0 or 3, or -1 when it could not be started or did not exit
// normally, so that a broken run is not taken for a missing value.
int readInFreshRun(const std::string& appData, const std::string& key) {
    std::string keyVariable = "KESTRA_PF_KEYCHAIN_READ=" + key,
                rootVariable = "KESTRA_PF_APP_DATA=" + appData;
    char* argv[] = {const_cast<char*>("test_pf"), nullptr};
    // The child's environment consists of these two variables alone. They point into the strings
    // above, which have to live until posix_spawn returns.
    char* envp[] = {keyVariable.data(), rootVariable.data(), nullptr};
    pid_t pid;
    // This link names the running executable, whatever path it was started from.
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class KeychainTest : public PfRoots {
protected:
    // The buffer lasts the whole run: every test uses keys of its own.
    std::string key(const std::string& name) const {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." + name;
    }
    // A save puts a new file in place of the old one, so an unchanged inode number means that
    // nothing was written. 0 stands for no file.
    ino_t inode() const {
        struct stat st;
        return ::stat(keychainFile().c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Decodes the file itself, so the result owes nothing to the controller or the buffer.
    std::vector<std::pair<std::string, Store::Item>> items() const {
        const std::string text = readFile(keychainFile());
        std::vector<std::pair<std::string, Store::Item>> read;
        EXPECT_TRUE(Store::decode(std::vector<uint8_t>(text.begin(), text.end()), testKey(), read));
        return read;
    }
};

TEST_F(KeychainTest, ServiceNameReplacesTheLastComponent) {
    auto& controller = KeychainAccessController::sharedKeychainController();
    EXPECT_EQ(controller.serviceName(), SERVICE);
    EXPECT_FALSE(controller.bundleSeedID());
    EXPECT_FALSE(controller.getAccessGroupName());
    // Without a dot there is no last component to replace, so the whole name is kept and the
    // suffix added.
    KeychainAccessController::setBundleIdentifier("game");
    EXPECT_EQ(controller.serviceName(), "game.GenericKeychainSuite");
    EXPECT_EQ(Keychain::pathFromKey("k"), "values.k");
}

TEST_F(KeychainTest, SecondIdenticalWriteWritesNothingAndAWriteOverAnItemUpdatesIt) {
    Keychain::setString("first", key("a"));
    const ino_t written = inode();
    ASSERT_NE(written, 0u);
    Keychain::setString("first", key("a"));
    EXPECT_EQ(inode(), written);

    // Changes value and accessibility together. A single item afterwards shows that the old one
    // was updated and not joined by a second.
    Keychain::setString("second", key("a"), KeychainAccessibility::ALWAYS_THIS_DEVICE_ONLY);
    EXPECT_NE(inode(), written);
    const auto stored = items();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].second.data, "second");
    EXPECT_EQ(stored[0].second.accessible, "AlwaysThisDeviceOnly");
    EXPECT_EQ(Keychain::stringForKey(key("a")), "second");

    struct stat st;
    ASSERT_EQ(::stat(keychainFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The value must not be readable in the file as plain text.
    EXPECT_EQ(readFile(keychainFile()).find("second"), std::string::npos);
}

TEST_F(KeychainTest, ValueDeletedFromOutsideStaysForTheRunOnly) {
    const std::string k = key("gone");
    // Written by an earlier run, which this process does not remember.
    PF_IN_CHILD_PROCESS(Keychain::setString("kept", k));
    // This read puts the value into the buffer of this process; the child's write only filled the
    // child's own.
    EXPECT_EQ(Keychain::stringForKey(k), "kept");
    // Goes straight to the store, so the buffer does not learn that the item is gone.
    ASSERT_EQ(Store::remove(SERVICE, k), Store::SUCCESS);
    EXPECT_FALSE(KeychainAccessController::sharedKeychainController().stringForKey(k));
    EXPECT_EQ(Keychain::stringForKey(k), "kept");
    // The next run has no buffer.
    EXPECT_EQ(readInFreshRun(appData, k), 0);
    PF_IN_CHILD_PROCESS(Keychain::setString("again", k));
    // Finding the value now also shows that the 0 above meant a missing item, and not a reader
    // that looked in the wrong place.
    EXPECT_EQ(readInFreshRun(appData, k), 3);
}

TEST_F(KeychainTest, RemovingAMissingKeyThrowsTheNotFoundStatus) {
    EXPECT_EQ(thrownText<lang::Exception>([&] { Keychain::removeStringForKey(key("none")); }),
              "Keychain could not delete item. Error code:-25300");
    Keychain::setString("v", key("present"));
    Keychain::removeStringForKey(key("present"));
    EXPECT_FALSE(Keychain::stringForKey(key("present")));
    EXPECT_TRUE(items().empty());
}

TEST_F(KeychainTest, WithoutAKeyReadsAreEmptyAndWritesFail) {
    KeychainAccessController::setKey({});
    // Reading without a key gives no value, while writing throws, and no file is left behind by
    // either.
    EXPECT_FALSE(Keychain::stringForKey(key("k")));
    EXPECT_EQ(thrownText<lang::Exception>([&] { Keychain::setString("v", key("k")); }),
              "Keychain could not add a string. Error code:-25291");
    EXPECT_FALSE(exists(keychainFile()));
    // A bundle identifier that cannot name a file is refused, not used as a path.
    KeychainAccessController::setKey(testKey());
    KeychainAccessController::setBundleIdentifier("../../etc/x.game");
    EXPECT_EQ(thrownText<lang::Exception>([&] { Keychain::setString("v", key("k")); }),
              "Keychain could not add a string. Error code:-50");
}

TEST_F(KeychainTest, TwoProcessesSavingAtOnceBothSucceed) {
    // Each saves its own item over and over; no save may take another's temporary away.
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        // Only the parent goes on with the loop; the child falls through to its rounds and exits
        // below.
        if (children[p] != 0) continue;
        const std::string account = key(std::to_string(p));
        int failures = 0;
        for (int round = 0; round < 200; ++round) {
            const Store::Item item{std::to_string(round), "Always"};
            // Only the first round should need add: from then on the item exists, unless a save by
            // the other process has lost it.
            int32_t status = Store::update(SERVICE, account, item);
            if (status == Store::ITEM_NOT_FOUND) status = Store::add(SERVICE, account, item);
            if (status != Store::SUCCESS) ++failures;
        }
        // Leaves without returning from the test body, so the child does not run the fixture's
        // teardown or the remaining tests.
        std::_Exit(failures == 0 ? 0 : 1);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_FALSE(items().empty());
    // Checks that no temporary of an interrupted or lost save is left in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(appData))
        EXPECT_EQ(entry.path().string().find(".saving-"), std::string::npos) << entry.path();
}

// Bytes encrypted as the store does, around any text.
std::string encrypted(const std::string& text, const std::vector<uint8_t>& key) {
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_256, util::AesCipher::PAD_MODE_PKCS7);
    // The first 16 bytes take the place of the store's leading random block. Their value does not
    // matter, as decoding drops that block.
    std::vector<uint8_t> plain(16, 7);
    std::copy(text.begin(), text.end(), std::back_inserter(plain));
    std::vector<uint8_t> bytes;
    cipher.encrypt(plain, bytes);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(KeychainTest, UnreadableFilesAreKeptAsideNeverWrittenOver) {
    Keychain::setString("good", key("item"));
    const std::string good = readFile(keychainFile());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated to a block", good.substr(0, 16)},
        {"truncated mid-block", good.substr(0, good.size() - 5)},
        {"last block cut off", good.substr(0, good.size() - 16)},
        {"flipped byte",
         [&] {
             std::string s = good;
             // Changes the last encrypted byte while the length stays right, so the damage shows
             // only on decrypting.
             s[s.size() - 1] ^= 0x55;
             return s;
         }()},
        {"foreign text", "{\"items\":{}}"},
        {"another key", encrypted("{\"items\":{}}", testKey(0x77))},
        {"not JSON", encrypted("not json", testKey())},
        {"items not an object", encrypted("{\"items\":[]}", testKey())},
        {"item without data", encrypted("{\"items\":{\"k\":{\"accessible\":\"Always\"}}}", testKey())},
        {"data not base64",
         encrypted("{\"items\":{\"k\":{\"data\":\"*\",\"accessible\":\"Always\"}}}", testKey())},
        {"only the random block", encrypted("", testKey())},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(keychainFile(), c.bytes);
        LogCapture log;
        // A new key each round, as the buffer could otherwise answer with the "new" of the round
        // before.
        const std::string k = key(std::to_string(round));
        EXPECT_FALSE(Keychain::stringForKey(k));
        EXPECT_TRUE(log.has(lang::log::ERROR, "is truncated, corrupted or of another key"));
        // The first file is kept under ".corrupt", the second under ".corrupt.1", the next under
        // ".corrupt.2", so a later one never replaces an earlier one.
        const std::string kept =
            keychainFile() + ".corrupt" + (round ? std::string(".").append(std::to_string(round)) : "");
        EXPECT_EQ(readFile(kept), c.bytes);
        // The store starts again.
        Keychain::setString("new", k);
        EXPECT_EQ(KeychainAccessController::sharedKeychainController().stringForKey(k), "new");
        ++round;
    }
}

TEST_F(KeychainTest, DecodeRefusesBadInputWithoutThrowing) {
    std::vector<std::pair<std::string, Store::Item>> read;
    // The base64 text decodes to "value", which is expected back below.
    const std::string text =
        encrypted("{\"items\":{\"k\":{\"data\":\"dmFsdWU=\",\"accessible\":\"Always\"}}}", testKey());
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    ASSERT_TRUE(Store::decode(bytes, testKey(), read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].second.data, "value");
    // Three bytes are no 256-bit key: the answer has to be false and not an exception from the
    // cipher.
    EXPECT_FALSE(Store::decode(bytes, {1, 2, 3}, read));
}

} // namespace
} // namespace pf::test
