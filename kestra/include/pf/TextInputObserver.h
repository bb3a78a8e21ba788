#pragma once

#include <string>

namespace pf {

// Hears what the player types into an active text input. The input never owns it.
class TextInputObserver {
public:
    // text is what the input would hold after the change (UTF-8) and character one inserted code
    // point; false refuses the whole change.
    virtual bool acceptCharacter(const std::string& text, int character) = 0;
    // The input's new text (UTF-8).
    virtual void textChanged(const std::string& text) = 0;

protected:
    ~TextInputObserver() = default;
};

} // namespace pf
