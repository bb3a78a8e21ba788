#pragma once

#include <cstddef>
#include <string>

namespace pf::sdl {

// Decides on each change to a text field: the bytes [start, start + length) of its text are to be
// replaced by replacement. False keeps the field as it is.
class TextFieldDelegate {
public:
    virtual bool shouldChangeCharacters(std::size_t start, std::size_t length,
                                        const std::string& replacement) = 0;

protected:
    ~TextFieldDelegate() = default;
};

// A hidden text field: text in UTF-8 and, while it is the first responder, SDL's text input.
// The front end's event loop hands the keyboard's text, backspace and paste to the first responder.
class TextField {
public:
    TextField() = default;
    ~TextField();
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;

    void setDelegate(TextFieldDelegate* delegate) { m_delegate = delegate; }
    const std::string& getText() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }

    // Starts SDL's text input (when SDL's video runs) and takes the keyboard's events.
    void becomeFirstResponder();
    // Stops them when this field has them; otherwise nothing.
    void resignFirstResponder();
    bool isFirstResponder() const { return s_firstResponder == this; }

    // The keyboard's events, for the first responder; each returns whether the text changed.
    // Text that is not valid UTF-8 is refused whole.
    static bool insertText(const std::string& text);
    // Deletes the last code point.
    static bool deleteBackward();
    // Inserts the clipboard's text.
    static bool paste();

    static TextField* getFirstResponder() { return s_firstResponder; }
    static bool isKeyboardShown() { return s_firstResponder != nullptr; }

    // The code points of valid UTF-8 text (no overlong forms, surrogates or values past U+10FFFF);
    // false for anything else.
    static bool decodeUTF8(const std::string& text, std::u32string& out);

private:
    bool replace(std::size_t start, std::size_t length, const std::string& replacement);

    std::string m_text;
    TextFieldDelegate* m_delegate = nullptr;
    static TextField* s_firstResponder;
};

} // namespace pf::sdl
