#pragma once

#include "lang/Object.h"
#include "pf/TextInputObserver.h"

#include <memory>
#include <string>

namespace pf {

// Collects what the player types without showing a text box: a hidden text field takes the keyboard,
// and every change to it is offered to the observer. At most one input is active in the process.
// Main thread only.
class TextInput : public lang::Object {
public:
    TextInput();
    // Deactivates the input when it is still active.
    ~TextInput() override;
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    // Takes the keyboard from any active input (which is emptied) and starts from text.
    void activate(const std::string& text, TextInputObserver* observer);
    // Gives the keyboard back and empties the text; harmless when inactive.
    void deactivate();
    std::string getText() const;
    bool isActive() const;

    // The active input, or null.
    static TextInput* getActive();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf
