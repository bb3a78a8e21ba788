/*
 * Tests the single active text input and the text field that feeds it. Typed text enters through
 * the static TextField functions, is checked as UTF-8, offered to the active input's observer
 * character by character, and then taken or refused as a whole. Which input is active is shared by
 * the process, so the tests deactivate or destroy theirs before they end. The last test pastes
 * from the clipboard with and without SDL's video subsystem.
 */
#include "pf/Clipboard.h"
#include "pf/TextInput.h"
#include "pf/sdl/TextField.h"

#include <SDL.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pf {
namespace {

using sdl::TextField;
using ::testing::ElementsAre;

// Records what it is told; refuses digits when asked to.
class RecordingObserver : public TextInputObserver {
public:
    // Keeps each offer as "text|code point", where the text is what the input would hold if the
    // offer were accepted.
    bool acceptCharacter(const std::string& text, int character) override {
        offered.push_back(text + "|" + std::to_string(character));
        return !(refuseDigits && character >= '0' && character <= '9');
    }
    void textChanged(const std::string& text) override { changes.push_back(text); }

    bool refuseDigits = false;
    std::vector<std::string> offered;
    std::vector<std::string> changes;
};

// The text given to activate is not reported as a change, and neither is the emptying of the first
// input: its observer hears "firstx" and nothing more.
TEST(TextInputTest, ActivatingAnotherInputEmptiesAndDetachesTheFirst) {
    TextInput a, b;
    RecordingObserver seenByA, seenByB;
    a.activate("first", &seenByA);
    EXPECT_TRUE(TextField::insertText("x"));
    b.activate("", &seenByB);
    EXPECT_FALSE(a.isActive());
    EXPECT_EQ(a.getText(), "");
    EXPECT_EQ(TextInput::getActive(), &b);
    EXPECT_TRUE(TextField::insertText("y"));
    EXPECT_THAT(seenByA.changes, ElementsAre("firstx"));
    EXPECT_THAT(seenByB.changes, ElementsAre("y"));
    EXPECT_EQ(b.getText(), "y");
    b.deactivate();
    EXPECT_EQ(TextInput::getActive(), nullptr);
    EXPECT_FALSE(TextField::isKeyboardShown());
    // With no input active there is nowhere to put text, so the insert reports false.
    EXPECT_FALSE(TextField::insertText("z"));
}

TEST(TextInputTest, TheFirstCharacterIsOfferedWithTheInitialText) {
    TextInput input;
    RecordingObserver observer;
    input.activate("ab", &observer);
    EXPECT_EQ(input.getText(), "ab");
    TextField::insertText("c");
    // 99 is the code of 'c'; the text already holds it behind the initial "ab".
    EXPECT_THAT(observer.offered, ElementsAre("abc|99"));
    EXPECT_THAT(observer.changes, ElementsAre("abc"));
    input.deactivate();
}

TEST(TextInputTest, RefusedDigitsStayOutWhileBackspaceStillDeletes) {
    TextInput input;
    RecordingObserver observer;
    observer.refuseDigits = true;
    input.activate("", &observer);
    for (const char* typed : {"a", "1", "\xc3\xa9", "2"})
        TextField::insertText(typed);
    // Of the four characters typed, the two digits were refused and left no trace in the text.
    EXPECT_EQ(input.getText(), "a\xc3\xa9");
    // Backspace takes the whole two-byte character, and deletions are never offered.
    const size_t offered = observer.offered.size();
    EXPECT_TRUE(TextField::deleteBackward());
    EXPECT_EQ(input.getText(), "a");
    EXPECT_TRUE(TextField::deleteBackward());
    // Nothing is left to delete, so this returns false and adds no change to the list below.
    EXPECT_FALSE(TextField::deleteBackward());
    EXPECT_EQ(observer.offered.size(), offered);
    EXPECT_THAT(observer.changes, ElementsAre("a", "a\xc3\xa9", "a", ""));
    input.deactivate();
}

TEST(TextInputTest, EveryCharacterOfAPasteIsOfferedAndOneRefusalRefusesIt) {
    TextInput input;
    RecordingObserver observer;
    input.activate("x", &observer);
    TextField::insertText("ab");
    // Both characters are offered with the whole resulting text, not with the text up to that
    // character.
    EXPECT_THAT(observer.offered, ElementsAre("xab|97", "xab|98"));
    // A digit hidden inside a paste is caught too.
    observer.refuseDigits = true;
    // The 'c' alone would pass, but the refused '4' keeps the entire paste out and no change is
    // reported.
    EXPECT_FALSE(TextField::insertText("c4d"));
    EXPECT_EQ(input.getText(), "xab");
    EXPECT_THAT(observer.changes, ElementsAre("xab"));
    input.deactivate();
}

TEST(TextInputTest, DeactivatingAnInactiveInputLeavesTheActiveOneAlone) {
    TextInput a, b;
    RecordingObserver observer;
    b.activate("kept", &observer);
    // This input was never active, so the call must not close the keyboard that b is using.
    a.deactivate();
    EXPECT_TRUE(b.isActive());
    EXPECT_TRUE(TextField::isKeyboardShown());
    EXPECT_EQ(b.getText(), "kept");
    b.deactivate();
    // A second deactivation is harmless.
    b.deactivate();
    EXPECT_FALSE(TextField::isKeyboardShown());
}

TEST(TextInputTest, TheActivePointerNeverOutlivesItsInput) {
    RecordingObserver observer;
    {
        TextInput input;
        input.activate("", &observer);
        EXPECT_EQ(TextInput::getActive(), &input);
    }
    EXPECT_EQ(TextInput::getActive(), nullptr);
    EXPECT_FALSE(TextField::isKeyboardShown());
    EXPECT_FALSE(TextField::insertText("a"));
}

TEST(TextInputTest, BadTypedTextIsRefusedWhole) {
    TextInput input;
    RecordingObserver observer;
    input.activate("ok", &observer);
    // Malformed UTF-8 of several kinds: stray, cut-off and overlong sequences, a surrogate and a
    // value past U+10FFFF. In "a\x80" the good first letter is not kept either. The last entry
    // needs its explicit length, or its NUL would end the string.
    const std::string bad[] = {
        "\xff",
        "\xc3",
        "a\x80",
        "\xc0\xaf",
        "\xe0\x80\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xf8\x88\x80",
        "\xe2\x82",
        std::string("\xc3\0", 2),
    };
    for (const std::string& text : bad)
        EXPECT_FALSE(TextField::insertText(text)) << testing::PrintToString(text);
    EXPECT_EQ(input.getText(), "ok");
    // Checking comes before offering, so the observer never sees a piece of bad text.
    EXPECT_TRUE(observer.offered.empty());
    // The largest code point is valid text.
    EXPECT_TRUE(TextField::insertText("\xf4\x8f\xbf\xbf"));
    // 1114111 is 0x10FFFF, the end of the Unicode range.
    EXPECT_THAT(observer.offered, ElementsAre("ok\xf4\x8f\xbf\xbf|1114111"));
    input.deactivate();
}

TEST(TextInputTest, AMegabytePasteIsOfferedCharacterByCharacter) {
    TextInput input;
    // Counts instead of keeping copies: RecordingObserver would store the megabyte text once for
    // each of its million characters.
    struct Counter : TextInputObserver {
        bool acceptCharacter(const std::string& text, int) override {
            size = text.size();
            // Counts the offer and accepts it, since the count is above zero from the first call
            // on.
            return ++offered > 0;
        }
        void textChanged(const std::string&) override { ++changes; }
        size_t offered = 0, size = 0;
        int changes = 0;
    } counter;
    input.activate("", &counter);
    EXPECT_TRUE(TextField::insertText(std::string(1 << 20, 'q')));
    EXPECT_EQ(counter.offered, size_t(1) << 20);
    EXPECT_EQ(counter.size, size_t(1) << 20);
    // However many characters are offered, one insert is one change.
    EXPECT_EQ(counter.changes, 1);
    input.deactivate();
}

// What is copied is pasted into the active input, through the system's clipboard while the video is up
// and through the process's own text without it.
TEST(TextInputTest, ACopiedTextIsPastedWithAndWithoutTheSystemClipboard) {
    // The round without video comes first. The two rounds use different texts, so the second
    // cannot pass on what the first left behind.
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "system" : "process");
        if (video) {
            // The last argument 0 keeps a driver already chosen in the environment.
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        }
        const std::string text = video ? "https://b.test/\xC3\xA9" : "https://a.test/?q=1&r=2";
        Clipboard::setText(text);
        EXPECT_EQ(Clipboard::getText(), text);
        if (video) {
            // SDL hands over an allocated copy, which must be released with SDL_free. Reading it
            // directly shows that the text really reached the system clipboard.
            char* system = SDL_GetClipboardText();
            EXPECT_EQ(std::string(system ? system : ""), text);
            SDL_free(system);
        }
        TextInput input;
        RecordingObserver seen;
        input.activate("", &seen);
        EXPECT_TRUE(TextField::paste());
        EXPECT_EQ(input.getText(), text);
        input.deactivate();
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

} // namespace
} // namespace pf
