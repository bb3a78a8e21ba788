/*
 * Lets one text input at a time own the keyboard through a hidden field, with an observer that can
 * refuse characters. activate() takes over from the previous input by detaching it; deactivating
 * or destroying an input empties its field and clears the active pointer if it was its own.
 */
#include "pf/TextInput.h"

#include "pf/sdl/TextField.h"

namespace pf {

namespace {

TextInput::Impl* g_active = nullptr;

} // namespace

// The hidden field's delegate: offers each change to the observer.
class TextInput::Impl final : public sdl::TextFieldDelegate {
public:
    explicit Impl(TextInput& owner) : m_owner(owner) { m_textView.setDelegate(this); }

    bool shouldChangeCharacters(size_t start, size_t length, const std::string& replacement) override {
        // Builds the text as it would be after the edit; one refused character rejects the whole
        // change. Deletions skip the filter, and the observer hears textChanged() before the field
        // holds the text.
        std::string text = m_textView.getText();
        text.replace(start, length, replacement);
        if (!replacement.empty() && m_observer) {
            // Every inserted character is offered, so that a filter sees each one of a paste.
            std::u32string characters;
            if (!sdl::TextField::decodeUTF8(replacement, characters)) return false;
            for (char32_t c : characters)
                if (!m_observer->acceptCharacter(text, static_cast<int>(c))) return false;
        }
        if (m_observer) m_observer->textChanged(text);
        return true;
    }

    void detach() {
        m_textView.resignFirstResponder();
        m_textView.setText({});
        if (g_active == this) g_active = nullptr;
    }

    TextInput& m_owner;
    sdl::TextField m_textView;
    TextInputObserver* m_observer = nullptr;
};

TextInput::TextInput() : m_impl(std::make_unique<Impl>(*this)) {}

TextInput::~TextInput() {
    // Otherwise g_active could point to a destroyed Impl.
    deactivate();
}

void TextInput::activate(const std::string& text, TextInputObserver* observer) {
    // This may be the same input, whose old text is then cleared first.
    if (g_active) g_active->detach();
    g_active = m_impl.get();
    m_impl->m_textView.setText(text);
    m_impl->m_observer = observer;
    m_impl->m_textView.becomeFirstResponder();
}

void TextInput::deactivate() {
    m_impl->detach();
}

std::string TextInput::getText() const {
    return m_impl->m_textView.getText();
}

bool TextInput::isActive() const {
    return g_active == m_impl.get();
}

TextInput* TextInput::getActive() {
    return g_active ? &g_active->m_owner : nullptr;
}

} // namespace pf
