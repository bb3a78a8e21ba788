/*
 * Tests Identifier, which maps each distinct text to a small handle in one table for the whole
 * process. Handles are issued in sequence and stay issued, so the tests depend on what was
 * interned before them: they measure the table first or use texts of their own. The last test
 * fills the table completely and therefore runs in a child process.
 */
#include "lang/Identifier.h"
#include "lang/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unordered_set>

namespace {

// Returned as ordinary text for a handle that was not issued; lookups do not throw.
const std::string OUT_OF_RANGE = "<identifier handle out of range>";

// Handles issued so far: every handle from 1 up to the first one still out of range.
std::size_t issuedHandles() {
    std::size_t count = 0;
    // The capacity check comes first, so a full table ends the loop at CAPACITY - 1 and the cast
    // stays in range.
    while (count + 1 < lang::Identifier::CAPACITY &&
           lang::Identifier::getString(static_cast<uint16_t>(count + 1)) != OUT_OF_RANGE)
        ++count;
    return count;
}

TEST(Identifier, EmptyTextIsHandleZeroShownAsNa) {
    EXPECT_EQ(lang::Identifier::intern(""), 0);
    // The empty text reads back as a placeholder, so it does not survive a round trip through its
    // handle.
    EXPECT_EQ(lang::Identifier::getString(0), "<na>");
    EXPECT_EQ(lang::Identifier().getHandle(), 0);
    EXPECT_STREQ(lang::Identifier().getText(), "<na>");
    EXPECT_TRUE(lang::Identifier("").empty());
    EXPECT_EQ(lang::Identifier(""), lang::Identifier());
}

TEST(Identifier, SameTextGivesSameHandle) {
    const uint16_t first = lang::Identifier::intern("App::EVENT_UPDATE");
    EXPECT_NE(first, 0);
    EXPECT_EQ(lang::Identifier::intern("App::EVENT_UPDATE"), first);
    EXPECT_EQ(lang::Identifier::getString(first), "App::EVENT_UPDATE");
}

TEST(Identifier, HandlesAreIssuedInOrderFromOne) {
    // Has to be measured before interning. The two texts must also be new to the process, since a
    // known text would return its old handle.
    const std::size_t before = issuedHandles();
    const uint16_t a = lang::Identifier::intern("IdentifierTest::order-a");
    const uint16_t b = lang::Identifier::intern("IdentifierTest::order-b");
    // Handle 0 is never issued, so the n-th text interned in the process gets handle n.
    EXPECT_EQ(a, before + 1);
    EXPECT_EQ(b, before + 2);
    EXPECT_EQ(lang::Identifier::getString(b), "IdentifierTest::order-b");
}

TEST(Identifier, HandleNotYetIssuedIsOutOfRange) {
    const uint16_t last = lang::Identifier::intern("IdentifierTest::last");
    // A new text takes the highest handle so far, so the one after it is still free.
    EXPECT_EQ(lang::Identifier::getString(static_cast<uint16_t>(last + 1)), OUT_OF_RANGE);
    EXPECT_EQ(lang::Identifier::getString(32767), OUT_OF_RANGE);
    EXPECT_EQ(lang::Identifier::getString(65535), OUT_OF_RANGE);
}

TEST(Identifier, TextsDifferingOnlyAfterANulAreDistinct) {
    // The explicit length keeps the zero byte and the "a" after it; without it the string would
    // stop at "nul".
    const std::string withNul("nul\0a", 5);
    const uint16_t plain = lang::Identifier::intern("nul");
    const uint16_t nul = lang::Identifier::intern(withNul);
    EXPECT_NE(plain, nul);
    EXPECT_EQ(lang::Identifier::getString(nul), withNul);
    EXPECT_EQ(lang::Identifier::intern(withNul), nul);
}

TEST(Identifier, CarriesTheStoredTextAndComparesByHandle) {
    const lang::Identifier run("IdentifierTest::RUN");
    const lang::Identifier again(std::string("IdentifierTest::RUN"));
    const lang::Identifier other("IdentifierTest::OTHER");
    EXPECT_EQ(run.getHandle(), lang::Identifier::intern("IdentifierTest::RUN"));
    // Compares the pointers, not the characters: the identifier refers to the table's own copy of
    // the text.
    EXPECT_EQ(run.getText(), lang::Identifier::getString(run.getHandle()).c_str());
    EXPECT_EQ(run, again);
    EXPECT_NE(run, other);
    EXPECT_LT(run, other); // interned first
    // The hash is the handle itself, so hashing does not read the text.
    EXPECT_EQ(std::hash<lang::Identifier>()(run), run.getHandle());
}

TEST(Identifier, StoredTextsNeverMove) {
    // A short text usually lies inside the string object itself, so its address would change if
    // the table moved its strings. A long one sits on the heap and might survive such a move,
    // which is why both are tried.
    const lang::Identifier shortText("s");
    const lang::Identifier longText("IdentifierTest::a text far too long for any small-string buffer");
    const char* shortPointer = shortText.getText();
    const char* longPointer = longText.getText();
    std::unordered_set<uint16_t> handles;
    // Enough new entries to make a growing container reallocate several times.
    for (int i = 0; i < 2000; ++i)
        handles.insert(lang::Identifier::intern("IdentifierTest::filler" + std::to_string(i)));
    EXPECT_EQ(handles.size(), 2000u);
    EXPECT_EQ(lang::Identifier("s").getText(), shortPointer);
    EXPECT_STREQ(shortPointer, "s");
    EXPECT_STREQ(longPointer, "IdentifierTest::a text far too long for any small-string buffer");
}

// Runs in a process of its own: filling the table would starve every later test.
TEST(IdentifierDeathTest, FullTableThrowsAndKeepsWhatItHas) {
    // In this style the child starts the test binary afresh instead of forking, so its table lacks
    // what other tests interned.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only if an intern threw, CAPACITY - 1 handles
    // were issued (0 is not counted), and the text interned first still has its handle.
    EXPECT_EXIT(
        {
            const uint16_t kept = lang::Identifier::intern("IdentifierTest::kept");
            int thrown = 0;
            for (std::size_t i = 0; i < lang::Identifier::CAPACITY && !thrown; ++i) {
                // The loop cannot run out first: it makes up to CAPACITY attempts, while fewer
                // handles than that can be issued.
                try {
                    lang::Identifier::intern("IdentifierTest::full" + std::to_string(i));
                } catch (const lang::Exception&) {
                    thrown = 1;
                }
            }
            const bool ok = thrown && issuedHandles() == lang::Identifier::CAPACITY - 1 &&
                            lang::Identifier::intern("IdentifierTest::kept") == kept &&
                            lang::Identifier::getString(32767) != OUT_OF_RANGE;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
