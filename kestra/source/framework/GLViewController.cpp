/*
 * Translates touches on the view into application calls, events and a simulated left mouse button,
 * and answers which orientations the interface may take. The touch entry points all go through
 * dispatch, where m_singleTouch remembers the one finger that also drives onTouch and the button.
 * Becoming visible or active restarts rendering in the view, while disappearing drops the
 * remembered finger and lets the button go.
 */
#include "framework/GLViewController.h"

#include "framework/App.h"
#include "framework/GLView.h"
#include "framework/Overlay.h"
#include "lang/event/EventProcessor.h"

#include <algorithm>

namespace framework {

GLViewController::GLViewController(GLView& view,
                                   std::vector<gr::Context::OrientationType> allowedOrientations, Idiom idiom)
    : m_view(view), m_allowedOrientations(std::move(allowedOrientations)), m_idiom(idiom) {}

void GLViewController::dispatch(const std::vector<ViewTouch>& touches, Phase phase) {
    App* app = App::getInstance();
    if (!app) return;
    const float scale = m_view.getContentScaleFactor();
    auto* events = lang::event::EventProcessor::getDefault();
    for (const ViewTouch& touch : touches) {
        if (!touch.inView) continue;
        // Touch positions are in points and the application works in pixels: x = 10.6 at scale 2
        // gives 21.2, cut to 21.
        const TouchEvent event{static_cast<int32_t>(touch.x * scale), static_cast<int32_t>(touch.y * scale),
                               touch.id};
        // A full-screen overlay (a movie's backdrop) keeps its touches from the game.
        if (Overlay::touchAll(static_cast<int>(phase), event.x, event.y)) continue;
        switch (phase) {
        case Phase::BEGAN:
            app->onTouchBegan(event);
            events->fire(App::EVENT_TOUCH_BEGAN, event);
            // The first finger holds this role until it ends. A second one pressed meanwhile still
            // reaches onTouchBegan and the event, but not onTouch or the button, and it does not
            // take over when the first is lifted; that needs a new BEGAN.
            if (!m_singleTouch) {
                m_singleTouch = touch.id;
                app->onTouch(event.x, event.y);
                pressLeftButton(*app);
            }
            break;
        case Phase::MOVED:
            app->onTouchMoved(event);
            events->fire(App::EVENT_TOUCH_MOVED, event);
            if (m_singleTouch == touch.id) {
                app->onTouch(event.x, event.y);
                pressLeftButton(*app);
            }
            break;
        case Phase::ENDED:
            app->onTouchEnded(event);
            events->fire(App::EVENT_TOUCH_ENDED, event);
            if (m_singleTouch == touch.id) {
                m_singleTouch.reset();
                app->onTouch(event.x, event.y);
                releaseLeftButton();
            }
            break;
        }
    }
}

void GLViewController::pressLeftButton(App& app) {
    // Each MOVED of the leading finger comes through here too, so without this test a drag would
    // send keyDown again and again.
    if (app.isKeyDown(KEY_LBUTTON)) return;
    app.keyDown(KEY_LBUTTON);
    app.setKeyState(KEY_LBUTTON, true);
}

void GLViewController::releaseLeftButton() {
    // The instance is fetched anew because viewDidDisappear can call this when there is no
    // application.
    App* app = App::getInstance();
    if (app && app->isKeyDown(KEY_LBUTTON)) {
        app->keyUp(KEY_LBUTTON);
        app->setKeyState(KEY_LBUTTON, false);
    }
}

void GLViewController::touchesBegan(const std::vector<ViewTouch>& touches) {
    dispatch(touches, Phase::BEGAN);
}

void GLViewController::touchesMoved(const std::vector<ViewTouch>& touches) {
    dispatch(touches, Phase::MOVED);
}

void GLViewController::touchesEnded(const std::vector<ViewTouch>& touches) {
    dispatch(touches, Phase::ENDED);
}

// A cancelled touch ends like any other.
void GLViewController::touchesCancelled(const std::vector<ViewTouch>& touches) {
    dispatch(touches, Phase::ENDED);
}

int GLViewController::supportedInterfaceOrientations() const {
    // An empty list means both landscape directions, the same default as in
    // shouldAutorotateToInterfaceOrientation.
    if (m_allowedOrientations.empty()) return MASK_LANDSCAPE_RIGHT | MASK_LANDSCAPE_LEFT;
    int mask = 0;
    for (gr::Context::OrientationType o : m_allowedOrientations) {
        switch (o) {
        case gr::Context::PORTRAIT:
            mask |= MASK_PORTRAIT;
            break;
        case gr::Context::LANDSCAPE_RIGHT:
            mask |= MASK_LANDSCAPE_RIGHT;
            break;
        case gr::Context::LANDSCAPE_LEFT:
            mask |= MASK_LANDSCAPE_LEFT;
            break;
        case gr::Context::PORTRAIT_UPSIDE_DOWN:
            // On a phone this entry is dropped even when listed: PORTRAIT with
            // PORTRAIT_UPSIDE_DOWN yields MASK_PORTRAIT alone, and a list of just the latter
            // yields 0.
            if (m_idiom != Idiom::PHONE) mask |= MASK_PORTRAIT_UPSIDE_DOWN;
            break;
        }
    }
    return mask;
}

bool GLViewController::shouldAutorotateToInterfaceOrientation(int io) const {
    // The phone rule comes before the list, so no list can permit 2 there. Below, 3 and 4 are the
    // landscape directions, and any number other than 2, 3 or 4 is looked up as portrait.
    if (io == 2 && m_idiom == Idiom::PHONE) return false;
    if (m_allowedOrientations.empty()) return io == 3 || io == 4;
    const gr::Context::OrientationType o = io == 2   ? gr::Context::PORTRAIT_UPSIDE_DOWN
                                           : io == 3 ? gr::Context::LANDSCAPE_RIGHT
                                           : io == 4 ? gr::Context::LANDSCAPE_LEFT
                                                     : gr::Context::PORTRAIT;
    return std::find(m_allowedOrientations.begin(), m_allowedOrientations.end(), o) !=
           m_allowedOrientations.end();
}

void GLViewController::appDidBecomeActive() {
    m_view.startRender();
}

void GLViewController::viewDidAppear() {
    m_view.startRender();
}

void GLViewController::viewDidDisappear() {
    if (App* app = App::getInstance()) app->resetTouches();
    // The end of this touch may not arrive once the view is gone. Without the release the button
    // would stay down for the application.
    if (m_singleTouch) {
        m_singleTouch.reset();
        releaseLeftButton();
    }
}

} // namespace framework
