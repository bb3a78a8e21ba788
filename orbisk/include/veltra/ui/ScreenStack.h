#pragma once

#include "framework/Overlay.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "veltra/ui/View.h"

#include <memory>

namespace gr {
class Context;
}

namespace nbx::ui {

class ScreenStack;

// A screen with its view and the four appearance phases, which the stack calls as delayed calls of
// the frame loop. A presented controller covers the whole screen.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    View& view() const { return *m_view; }
    const std::shared_ptr<View>& viewPtr() const { return m_view; }
    ViewController* presentedViewController() const { return m_presented.get(); }
    ViewController* presentingViewController() const { return m_presenting; }

    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

protected:
    // A screen whose view is of a class of its own.
    explicit ViewController(std::shared_ptr<View> view);

private:
    friend class ScreenStack;

    std::shared_ptr<View> m_view;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
};

// The window of the native screens: the root screen is the game's view (Screen::main's root, which
// holds inline child views), modal screens are presented over it with a cross-dissolve. It is one
// overlay of the shell, moved to the front whenever it presents, so it draws over web pages and
// movies and takes the touches that land on a screen or view before the game does. Main thread only.
class ScreenStack : public framework::Overlay {
public:
    static ScreenStack& main();

    ViewController& root() { return *m_root; }
    // The top of the presented chain.
    ViewController& top();

    // Presents controller over from, which must have nothing presented; false when it has.
    bool present(ViewController& from, const std::shared_ptr<ViewController>& controller, bool animated);
    // Dismisses controller and whatever it presented.
    void dismiss(ViewController& controller, bool animated);

    // Seconds of the cross-dissolve (0.3).
    static void setTransitionSeconds(double seconds);
    static double transitionSeconds();

    // What the overlay draws with; the frame's own context when none is set.
    void setContext(gr::Context* context) { m_context = context; }

    void update(float dt) override;
    void draw(int width, int height, float scale) override;
    bool touch(int phase, int x, int y) override;
    bool key(framework::KeyType key, bool down) override;
    void applicationDidBecomeActive() override {}

    // Forgets every presented screen: a fresh stack over a fresh screen root. A screen kept alive
    // elsewhere is no longer presented, and dismissing it does nothing.
    void reset();

    // Moves the stack to the end of the shell's overlays, over those added since (a movie), for a view
    // added to a screen without presenting one.
    void bringToFront();

private:
    ScreenStack();

    std::shared_ptr<ViewController> m_root;
    gr::Context* m_context = nullptr;
    gr::Context* m_frameContext = nullptr;
    lang::Ptr<lang::event::Link> m_updateLink;
    bool m_registered = false;
    bool m_touching = false;
};

} // namespace nbx::ui
