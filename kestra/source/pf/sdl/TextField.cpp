/*
 * Edits the text of whichever field is first responder, a single pointer shared by all fields.
 * Typed and pasted text is appended at the end, deletion takes the last character, and the field's
 * delegate can refuse either. SDL's text input is switched on and off with the responder.
 */
#include "pf/sdl/TextField.h"

#include "lang/Log.h"
#include "lang/UTFConverter.h"
#include "pf/Clipboard.h"

#include <SDL.h>

namespace pf::sdl {

TextField* TextField::s_firstResponder = nullptr;

TextField::~TextField() {
    resignFirstResponder();
}

void TextField::becomeFirstResponder() {
    // The old field resigns first, because resigning stops the text input that is started below.
    if (s_firstResponder && s_firstResponder != this) s_firstResponder->resignFirstResponder();
    s_firstResponder = this;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
}

void TextField::resignFirstResponder() {
    // A field that is not the responder must not stop another field's input, for instance when it
    // is destroyed.
    if (s_firstResponder != this) return;
    s_firstResponder = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
}

bool TextField::decodeUTF8(const std::string& text, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        char32_t value;
        const size_t length = lang::readWellFormedUTF8(text.data() + i, text.size() - i, value);
        if (length == 0) return false;
        out.push_back(value);
        i += length;
    }
    return true;
}

bool TextField::replace(size_t start, size_t length, const std::string& replacement) {
    if (m_delegate && !m_delegate->shouldChangeCharacters(start, length, replacement)) return false;
    m_text.replace(start, length, replacement);
    return true;
}

bool TextField::insertText(const std::string& text) {
    TextField* field = s_firstResponder;
    if (!field || text.empty()) return false;
    std::u32string ignored;
    if (!decodeUTF8(text, ignored)) {
        KESTRA_LOG("TextInput", lang::log::WARNING, "Refused typed text that is not valid UTF-8");
        return false;
    }
    return field->replace(field->m_text.size(), 0, text);
}

bool TextField::deleteBackward() {
    TextField* field = s_firstResponder;
    if (!field || field->m_text.empty()) return false;
    size_t start = field->m_text.size() - 1;
    // Steps back over UTF-8 continuation bytes to remove a whole code point: for C3 A9 it moves
    // from A9 to C3 and deletes both.
    while (start > 0 && (static_cast<unsigned char>(field->m_text[start]) & 0xC0) == 0x80)
        --start;
    return field->replace(start, field->m_text.size() - start, "");
}

bool TextField::paste() {
    if (!s_firstResponder) return false;
    const std::string text = Clipboard::getText();
    if (text.empty()) return false;
    return insertText(text);
}

} // namespace pf::sdl
