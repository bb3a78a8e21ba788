/*
 * Drives the SDL text field through one active pf::TextInput and checks the text after each edit.
 * A piece of the input is either a command or text to type, while Filter, as the observer, judges
 * the offered characters and keeps the last text it was told of. The edits are static calls that
 * name no field, so activate has to run first. The observer is passed by address, and deactivate
 * ends its use while filter is still alive.
 */
#include "FuzzSupport.h"
#include "pf/TextInput.h"
#include "pf/sdl/TextField.h"

// Keyboard text of any bytes, typed, deleted and filtered: the text stays valid UTF-8, every offered
// character is a code point, and a refused insertion changes nothing.
namespace {

class Filter : public pf::TextInputObserver {
public:
    bool acceptCharacter(const std::string& text, int character) override {
        std::u32string decoded;
        fuzz::check(pf::sdl::TextField::decodeUTF8(text, decoded), "offered text is valid UTF-8");
        fuzz::check(character >= 0 && character <= 0x10FFFF, "offered characters are code points");
        return !(refuseDigits && character >= '0' && character <= '9');
    }
    void textChanged(const std::string& text) override { last = text; }

    bool refuseDigits = false;
    // Set only by textChanged, so comparing it with getText after a successful edit shows that the
    // observer was told of the final text.
    std::string last;
};

} // namespace

// Pieces split at 0x01: "\x02" deletes backwards, "\x03" toggles the digit filter, others are typed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::TextInput input;
    Filter filter;
    input.activate("", &filter);
    for (std::string_view piece : fuzz::split(data, size, '\x01', 4096)) {
        const std::string before = input.getText();
        bool changed;
        if (piece == "\x02") {
            changed = pf::sdl::TextField::deleteBackward();
        } else if (piece == "\x03") {
            filter.refuseDigits = !filter.refuseDigits;
            // A toggle edits nothing, so there is no result to compare.
            continue;
        } else {
            changed = pf::sdl::TextField::insertText(std::string(piece));
        }
        std::u32string decoded;
        fuzz::check(pf::sdl::TextField::decodeUTF8(input.getText(), decoded), "the text stays valid UTF-8");
        if (changed)
            fuzz::check(filter.last == input.getText(), "the observer hears the new text", input.getText(),
                        filter.last);
        else
            fuzz::check(before == input.getText(), "a refused change keeps the text", before,
                        input.getText());
    }
    input.deactivate();
    fuzz::check(pf::TextInput::getActive() == nullptr, "no input stays active");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.word("\x01");
    seeds.word("\x01\x02\x01");
    seeds.word("\x01\x03\x01");
    seeds.word("\xc3\xa9");
    seeds.word("\xf0\x9f\x98\x80");
    // Types ab and é, deletes, turns the digit filter on, then offers 1x and z. The literal is
    // split because a hex escape takes every hex digit after it and would swallow the 1.
    seeds.add("typing", "ab\x01\xc3\xa9\x01\x02\x01\x03\x01"
                        "1x\x01z");
    // A lone 0xFF, a three-byte sequence cut after two bytes, and the encoded surrogate U+D800:
    // none is valid UTF-8.
    seeds.add("broken", "\xff\x01\xe2\x82\x01\xed\xa0\x80\x01\x02");
}
