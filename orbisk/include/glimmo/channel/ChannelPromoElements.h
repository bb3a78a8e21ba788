#pragma once

#include "glimmo/channel/ChannelPromoAnimation.h"
#include "glimmo/channel/ChannelPromoViewControllerDelegate.h"
#include "glimmo/channel/ChannelPromoViewParams.h"

#include <map>
#include <string>

namespace glimmotv {

// The promotion elements of one overlay over frame time: their images' arrival, appear and dismiss
// animations, display timers, presses and clicks, and the reports they make. Main thread only.
class ChannelPromoElements {
public:
    enum class Phase { Loading, Appearing, Shown, Dismissing };
    struct Element {
        ChannelPromoViewParams params;
        Phase phase = Phase::Loading;
        PromoRect frame;      // where it is drawn now, in points inside the overlay
        float alpha = 0;      // 0 while loading: nothing is drawn
        bool pressed = false;
        double animationTime = 0; // seconds into the running animation
        double timerLeft = -1;    // seconds to the dismissal; negative without a timer
        PromoRect dismissFrom;
        unsigned order = 0; // later elements lie over earlier ones
    };

    // The overlay's own frame, in points; the delegate is not owned and may be null.
    ChannelPromoElements(PromoRect bounds, ChannelPromoViewControllerDelegate* delegate);
    void setDelegate(ChannelPromoViewControllerDelegate* delegate) { m_delegate = delegate; }

    // False for an element without an image address. An element of a name already there replaces it.
    bool add(const ChannelPromoViewParams& params);
    // The element's image arrived: it appears, reports itself shown and starts its display timer.
    void imageArrived(const std::string& name);
    // An element whose image failed is taken away, never shown.
    void imageFailed(const std::string& name);

    // Advances animations and timers by dt seconds.
    void update(double dt);

    // Presses take the pressed frame, releases the normal one.
    void touchDown(const std::string& name);
    void touchUp(const std::string& name);
    // A click on a shown element: timers stop, its address opens, then the log event, clicked and closed.
    void click(const std::string& name);
    // A tap on the overlay outside every element closes it.
    void tapOutside();
    // The element drawn at the point (points inside the overlay), the latest added where they overlap;
    // empty for none.
    std::string elementAt(float x, float y) const;

    const Element* find(const std::string& name) const;
    const std::map<std::string, Element>& elements() const { return m_elements; }
    bool isClosed() const { return m_closed; }
    void cancelAllTimers();

private:
    void close();

    PromoRect m_bounds;
    ChannelPromoViewControllerDelegate* m_delegate;
    std::map<std::string, Element> m_elements;
    bool m_closed = false;
    unsigned m_nextOrder = 0;
};

} // namespace glimmotv
