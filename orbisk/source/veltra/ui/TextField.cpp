/*
 * Shows one line of editable text and connects it to the platform's text input. One global pointer
 * names the field with the focus, and becomeFirstResponder moves it from field to field. While a
 * field is active, typed text comes back through its Observer into m_text, and draw renders that
 * text, bullets or the placeholder. Each field creates its input when it is first focused.
 */
#include "veltra/ui/TextField.h"

#include "veltra/ui/Renderer.h"

#include "pf/TextInput.h"
#include "pf/TextInputObserver.h"

#include <algorithm>
#include <cmath>

namespace nbx::ui {
namespace {

TextField* g_focused = nullptr;

constexpr double TEXT_INSET = 6;

std::string bullets(const std::string& text) {
    std::string out;
    // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped, so a two-byte letter gives one bullet.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) out += "\xE2\x80\xA2";
    return out;
}

} // namespace

class TextField::Observer final : public pf::TextInputObserver {
public:
    explicit Observer(TextField& field) : m_field(field) {}
    bool acceptCharacter(const std::string&, int) override { return true; }
    void textChanged(const std::string& text) override {
        // Written straight to the member, because setText would activate the input again with the
        // text it has just reported.
        m_field.m_text = text;
        if (m_field.onChanged) m_field.onChanged(m_field);
    }

private:
    TextField& m_field;
};

TextField::TextField() : m_observer(std::make_unique<Observer>(*this)) {}

TextField::~TextField() {
    if (g_focused == this) g_focused = nullptr;
}

void TextField::setText(std::string text) {
    m_text = std::move(text);
    // Activated again with the new text, so that the running input and the field hold the same
    // string.
    if (isFirstResponder()) m_input->activate(m_text, m_observer.get());
}

void TextField::setRightView(const std::shared_ptr<View>& view) {
    if (m_rightView) m_rightView->removeFromSuperview();
    m_rightView = view;
    if (view) addSubview(view);
    setNeedsLayout();
}

void TextField::layoutSubviews() {
    if (!m_rightView) return;
    const Rect r = m_rightView->frame();
    m_rightView->setFrame({frame().width - r.width, (frame().height - r.height) / 2, r.width, r.height});
}

bool TextField::isFirstResponder() const {
    // The pointer alone is not enough: the input may have become inactive without
    // resignFirstResponder, and then the field no longer counts as focused.
    return g_focused == this && m_input && m_input->isActive();
}

TextField* TextField::focused() {
    return g_focused && g_focused->isFirstResponder() ? g_focused : nullptr;
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    // The other field's onEndEditing thus runs before this one's onBeginEditing.
    if (TextField* other = focused()) other->resignFirstResponder();
    if (!m_input) m_input = std::make_unique<pf::TextInput>();
    m_input->activate(m_text, m_observer.get());
    g_focused = this;
    if (onBeginEditing) onBeginEditing(*this);
    return true;
}

void TextField::resignFirstResponder() {
    if (!isFirstResponder()) return;
    // Cleared before the callback, so a resign called from onEndEditing returns at once.
    g_focused = nullptr;
    m_input->deactivate();
    if (onEndEditing) onEndEditing(*this);
}

void TextField::returnKey() {
    if (onReturn) onReturn(*this);
}

Font TextField::fittedFont() const {
    if (!m_shrink) return m_font;
    // A field 200 wide with a right view of 30 leaves 200 - 12 - 30 = 158 points.
    const double room = frame().width - 2 * TEXT_INSET - (m_rightView ? m_rightView->frame().width : 0);
    return fitFontToWidth(m_text.empty() ? m_placeholder : m_text, m_font, room);
}

void TextField::draw(Renderer& renderer) {
    if (!m_background.empty()) renderer.drawImage(m_background, bounds());
    const Font font = fittedFont();
    const bool empty = m_text.empty();
    const std::string shown = empty ? m_placeholder : secureTextEntry ? bullets(m_text) : m_text;
    const double h = lineHeight(font);
    const Point at{TEXT_INSET, std::round((frame().height - h) / 2)};
    renderer.drawText(shown, font, empty ? placeholderColor : m_color, at);
    // In an empty field the caret stands at 6 + 0 + 1 = 7, in front of the placeholder.
    if (isFirstResponder()) {
        // The caret after the text.
        const double x = TEXT_INSET + (empty ? 0 : measureText(shown, font).width) + 1;
        renderer.fillRect({x, at.y, 1, h}, m_color);
    }
}

void TextField::touchesEnded(const Touch& touch) {
    // A finger that slid off the field before lifting does not focus it.
    if (bounds().contains(touch.locationIn(*this))) becomeFirstResponder();
}

} // namespace nbx::ui
