/*
 * Reads and writes the system clipboard through SDL while its video subsystem is up, and uses a
 * string private to the process when it is not.
 */
#include "pf/Clipboard.h"

#include "lang/Log.h"

#include <SDL.h>

namespace pf {

namespace {

std::string& processText() {
    static std::string text;
    return text;
}

bool systemClipboard() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

} // namespace

void Clipboard::setText(const std::string& text) {
    if (!systemClipboard()) {
        processText() = text;
        return;
    }
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        KESTRA_LOG("", lang::log::WARNING, "Could not set the clipboard: %s", SDL_GetError());
        processText() = text;
    }
}

std::string Clipboard::getText() {
    if (!systemClipboard()) return processText();
    char* text = SDL_GetClipboardText();
    const std::string result = text ? text : "";
    // SDL allocated the text, so it is freed here, after the copy.
    SDL_free(text);
    return result;
}

} // namespace pf
