#pragma once

#include "veltra/ui/Font.h"
#include "veltra/ui/Image.h"
#include "veltra/ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace pf {
class TextInput;
}

namespace nbx::ui {

// A one-line text box. While it has the focus the engine's active text input holds its text, so
// that typing reaches it; the focus is given and taken with becomeFirstResponder and
// resignFirstResponder, and at most one field holds it.
class TextField : public View {
public:
    TextField();
    ~TextField() override;
    const char* className() const override { return "TextField"; }

    const std::string& text() const { return m_text; }
    // Sets the text without the changed event.
    void setText(std::string text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder) { m_placeholder = std::move(placeholder); }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    void setFontName(const std::string& name) { m_font.name = name; }
    Color textColor() const { return m_color; }
    void setTextColor(Color color) { m_color = color; }
    Color placeholderColor = Color{0.6f, 0.6f, 0.6f, 1};
    bool adjustsFontSizeToFitWidth() const { return m_shrink; }
    void setAdjustsFontSizeToFitWidth(bool shrink) { m_shrink = shrink; }
    // Drawn as bullets.
    bool secureTextEntry = false;
    // The name of the keyboard's return key ("Done"); the keyboard is the system's.
    std::string returnKeyType = "Default";
    const Image& background() const { return m_background; }
    void setBackground(const Image& image) { m_background = image; }
    Font fittedFont() const;

    // A view at the right end of the field, shown always; the text stops at its left edge.
    void setRightView(const std::shared_ptr<View>& view);
    const std::shared_ptr<View>& rightView() const { return m_rightView; }

    // Events: editing began and ended, the text changed by typing, and return (the answer is not used
    // beyond the call).
    std::function<void(TextField&)> onBeginEditing;
    std::function<void(TextField&)> onEndEditing;
    std::function<void(TextField&)> onChanged;
    std::function<bool(TextField&)> onReturn;

    bool becomeFirstResponder();
    void resignFirstResponder() override;
    bool isFirstResponder() const override;
    // The return key, as the keyboard sends it to the focused field.
    void returnKey();
    // The field that has the focus, or null.
    static TextField* focused();

    void layoutSubviews() override;
    void draw(Renderer& renderer) override;
    void touchesEnded(const Touch& touch) override;
    bool claimsTaps() const override { return true; }

    class Observer;

private:
    std::string m_text;
    std::string m_placeholder;
    Font m_font;
    Color m_color = Color::black();
    bool m_shrink = false;
    Image m_background;
    std::shared_ptr<View> m_rightView;
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<pf::TextInput> m_input;
};

} // namespace nbx::ui
