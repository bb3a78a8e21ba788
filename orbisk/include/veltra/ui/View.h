#pragma once

#include "veltra/ui/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx::ui {

class Renderer;
class TapRecognizer;
class View;

// One finger on the screen; the point is in screen points.
struct Touch {
    uint64_t id = 0;
    Point point;
    // The touch's point in the coordinates of view.
    Point locationIn(const View& view) const;
};

// A retained view: a frame in its parent's coordinates, subviews drawn over it in order, touches
// delivered to the deepest visible view that takes them. Main thread only.
class View : public std::enable_shared_from_this<View> {
public:
    View() = default;
    explicit View(Rect frame) : m_frame(frame) {}
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The class name layouts use.
    virtual const char* className() const { return "View"; }

    Rect frame() const { return m_frame; }
    // A view that places its subviews from its frame does so here.
    virtual void setFrame(Rect frame);
    Rect bounds() const { return {0, 0, m_frame.width, m_frame.height}; }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha);
    bool isUserInteractionEnabled() const { return m_interaction; }
    void setUserInteractionEnabled(bool enabled) { m_interaction = enabled; }
    bool clipsToBounds() const { return m_clips; }
    void setClipsToBounds(bool clips) { m_clips = clips; }
    Color backgroundColor() const { return m_background; }
    void setBackgroundColor(Color color) { m_background = color; }
    // A border inside the bounds, drawn over the background.
    void setBorder(double width, Color color) {
        m_borderWidth = width;
        m_borderColor = color;
    }
    double borderWidth() const { return m_borderWidth; }

    // The name a layout gave it, for messages.
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // Moves the view to the top of this one's subviews, from any other parent.
    void addSubview(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // Whether view is this one or lies below it.
    bool isDescendantOf(const View& view) const;

    void setNeedsLayout() { m_needsLayout = true; }
    // Runs layoutSubviews where asked, this view first, then its subviews.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size that holds the content; the frame's size for a plain view.
    virtual Size sizeThatFits(Size) const { return m_frame.size(); }
    void sizeToFit();

    // Draws the view's own content (over its background) with the renderer's origin at its top left.
    virtual void draw(Renderer&) {}

    Point convertToScreen(Point local) const;
    Point convertFromScreen(Point screen) const;
    Rect frameOnScreen() const;
    // The deepest visible view under a point of this view's coordinates that takes touches.
    View* hitTest(Point local);
    virtual bool pointInside(Point local) const { return bounds().contains(local); }

    // Touches not taken here go on to the parent.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);
    // Controls answer true: a tap on them belongs to them, not to the taps recognised above them.
    virtual bool claimsTaps() const { return false; }

    void addGestureRecognizer(const std::shared_ptr<TapRecognizer>& recognizer);
    const std::vector<std::shared_ptr<TapRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // Text fields below this view give up the keyboard.
    void endEditing();
    virtual bool isFirstResponder() const { return false; }
    virtual void resignFirstResponder() {}

private:
    Rect m_frame;
    bool m_hidden = false;
    float m_alpha = 1;
    bool m_interaction = true;
    bool m_clips = false;
    bool m_needsLayout = true;
    Color m_background = Color::clear();
    double m_borderWidth = 0;
    Color m_borderColor = Color::grey();
    std::string m_name;
    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<TapRecognizer>> m_recognizers;

    friend class Renderer;
};

// Recognises a tap (a touch that ends near where it began) on its view or below it. By default the
// innermost recogniser alone fires and the view under the finger gets the touch cancelled.
class TapRecognizer {
public:
    using Action = std::function<void(TapRecognizer&)>;

    explicit TapRecognizer(Action action) : m_action(std::move(action)) {}

    // Asked when a touch begins; false leaves the touch to the views.
    std::function<bool(const Touch&)> shouldReceiveTouch;
    // Fires alongside the recognisers around it.
    bool recognizesSimultaneously = false;
    // The view under the finger gets touchesCancelled in place of touchesEnded when this fires.
    bool cancelsTouchesInView = true;
    // Hears taps on the buttons below it too, after their own actions, which it never cancels: a
    // screen whose tap handler looks after its buttons. A recogniser on the button still comes first.
    bool takesButtonTaps = false;
    bool enabled = true;

    View* view() const { return m_view; }
    // Where the tap ended, in the coordinates of view (or of the given one).
    Point location() const;
    Point locationIn(const View& view) const;

    // Called by the screen.
    void fire(const Touch& touch);

private:
    friend class View;
    Action m_action;
    View* m_view = nullptr;
    Touch m_touch;
};

} // namespace nbx::ui
