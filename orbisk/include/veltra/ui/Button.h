#pragma once

#include "veltra/ui/Font.h"
#include "veltra/ui/Image.h"
#include "veltra/ui/View.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nbx::ui {

// A tappable control: per state a title, title colour, image and background image; the normal
// state's values stand in for a state that has none. Touch-up-inside runs its actions in order.
class Button : public View {
public:
    enum State { NORMAL = 0, HIGHLIGHTED = 1, DISABLED = 2, SELECTED = 4 };
    using Action = std::function<void(Button&)>;

    Button();
    const char* className() const override { return "Button"; }

    void setTitle(const std::string& title, State state = NORMAL) { m_titles[state] = title; }
    std::string title(State state = NORMAL) const;
    void setTitleColor(Color color, State state = NORMAL) { m_titleColors[state] = color; }
    Color titleColor(State state = NORMAL) const;
    void setImage(const Image& image, State state = NORMAL) { m_images[state] = image; }
    Image image(State state = NORMAL) const;
    void setBackgroundImage(const Image& image, State state = NORMAL) { m_backgrounds[state] = image; }
    Image backgroundImage(State state = NORMAL) const;

    const Font& titleFont() const { return m_font; }
    void setTitleFont(Font font) { m_font = std::move(font); }
    void setTitleFontName(const std::string& name) { m_font.name = name; }
    bool adjustsTitleToFitWidth() const { return m_shrink; }
    void setAdjustsTitleToFitWidth(bool shrink) { m_shrink = shrink; }

    EdgeInsets titleEdgeInsets;
    EdgeInsets contentEdgeInsets;
    EdgeInsets imageEdgeInsets;
    bool adjustsImageWhenHighlighted = true;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isHighlighted() const { return m_highlighted; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    State state() const;

    void addTouchUpInside(Action action) { m_actions.push_back(std::move(action)); }
    bool hasActions() const { return !m_actions.empty(); }
    // Runs the touch-up-inside actions as a tap would.
    void sendActions();

    // Image, then title, left to right, centred in the content; the positions are in the button's
    // coordinates.
    Rect imageRect() const;
    Rect titleRect() const;
    Font fittedTitleFont() const;

    Size sizeThatFits(Size box) const override;
    void draw(Renderer& renderer) override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    // A button with an action keeps its taps; one without lets them reach the recognisers around.
    bool claimsTaps() const override { return m_enabled && hasActions(); }

private:
    template <class T> static T forState(const std::map<int, T>& values, State state, T fallback);
    Size contentSize() const;

    std::map<int, std::string> m_titles;
    std::map<int, Color> m_titleColors;
    std::map<int, Image> m_images;
    std::map<int, Image> m_backgrounds;
    Font m_font;
    bool m_shrink = false;
    bool m_enabled = true;
    bool m_highlighted = false;
    bool m_selected = false;
    std::vector<Action> m_actions;
};

} // namespace nbx::ui
