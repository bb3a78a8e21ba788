#pragma once

#include "framework/Host.h"
#include "gr/Context.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace framework {

class App;
class GLView;

// A touch as the window system reports it: in points of the view it belongs to.
struct ViewTouch {
    float x = 0;
    float y = 0;
    uint64_t id = 0;
    // False for touches of another view (an overlay); they are skipped.
    bool inView = true;
};

// Turns touches into pixels for the App and the touch events, plays the first touch as the left
// mouse button, restarts rendering on activation and answers the orientation questions.
class GLViewController {
public:
    // Interface-orientation mask bits.
    enum {
        MASK_PORTRAIT = 2,
        MASK_PORTRAIT_UPSIDE_DOWN = 4,
        MASK_LANDSCAPE_RIGHT = 8,
        MASK_LANDSCAPE_LEFT = 16
    };

    GLViewController(GLView& view, std::vector<gr::Context::OrientationType> allowedOrientations,
                     Idiom idiom);

    void setContext(gr::Context* context) { m_grContext = context; }
    // Forgets the primary touch.
    void resetTouches() { m_singleTouch.reset(); }

    void touchesBegan(const std::vector<ViewTouch>& touches);
    void touchesMoved(const std::vector<ViewTouch>& touches);
    void touchesEnded(const std::vector<ViewTouch>& touches);
    void touchesCancelled(const std::vector<ViewTouch>& touches);

    int supportedInterfaceOrientations() const;
    // io is an interface orientation 1 to 4.
    bool shouldAutorotateToInterfaceOrientation(int io) const;

    void appDidBecomeActive();
    void viewDidAppear();
    void viewDidDisappear();
    bool prefersStatusBarHidden() const { return true; }

    std::optional<uint64_t> getPrimaryTouch() const { return m_singleTouch; }

private:
    enum class Phase { BEGAN, MOVED, ENDED };
    void dispatch(const std::vector<ViewTouch>& touches, Phase phase);
    // The primary touch plays the left mouse button: its hook first, then its key state.
    void pressLeftButton(App& app);
    void releaseLeftButton();

    GLView& m_view;
    gr::Context* m_grContext = nullptr;
    std::vector<gr::Context::OrientationType> m_allowedOrientations;
    Idiom m_idiom;
    std::optional<uint64_t> m_singleTouch;
};

} // namespace framework
