/*
 * Holds the root view and ties the framework's touches, return key and graphics context to the
 * view tree. listen turns event pixels into points; touchBegan then settles which view and tap
 * recognisers belong to a finger, and later moves and the end go by id to that record, wherever
 * the finger is. The root's size follows the screen info and is set again by setInfo and reset.
 * Drawing with a new context first drops the fonts and bitmap textures of the old one.
 */
#include "veltra/ui/Screen.h"

#include "FontCache.h"
#include "TextureCache.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/Renderer.h"
#include "veltra/ui/TextField.h"

#include "framework/App.h"
#include "framework/Shell.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/Launcher.h"

#include <algorithm>
#include <cmath>

namespace nbx::ui {
namespace {

// A finger that travels further than this is no tap.
constexpr double TAP_SLOP = 10;

} // namespace

Screen& Screen::main() {
    // Never destroyed, like the fonts: owners of views may let them go from destructors run at exit.
    static Screen* screen = new Screen;
    return *screen;
}

Screen::Screen() : m_root(std::make_shared<View>()) {
    m_root->setName("root");
    resizeRoot();
}

void Screen::setInfo(const ScreenInfo& info) {
    m_info = info;
    if (!(m_info.scale > 0) || !std::isfinite(m_info.scale)) m_info.scale = 1;
    resizeRoot();
}

void Screen::configure(framework::Shell& shell) {
    ScreenInfo info;
    const framework::PixelSize pixels = shell.getScreenBoundsInPortraitOrientation();
    info.scale = shell.getHost().getContentScale();
    if (!(info.scale > 0)) info.scale = 1;
    // The shell reports pixels and views work in points: 1170 pixels at scale 3 are 390 points.
    info.portraitBounds = {pixels.width / info.scale, pixels.height / info.scale};
    info.idiom = shell.getHost().getIdiom() == framework::Idiom::PAD ? Idiom::PAD : Idiom::PHONE;
    const auto& orientations = shell.getConfiguration().autoOrientations;
    if (orientations.empty())
        info.orientations.reset();
    else
        info.orientations = orientations;
    setInfo(info);
}

// One portrait entry among the orientations is enough. With no orientations set the answer is
// false, so the root lies in landscape.
bool Screen::isPortraitApplication() const {
    if (!m_info.orientations) return false;
    for (auto o : *m_info.orientations)
        if (o == gr::Context::PORTRAIT || o == gr::Context::PORTRAIT_UPSIDE_DOWN) return true;
    return false;
}

double Screen::longSide() const {
    return std::max(m_info.portraitBounds.width, m_info.portraitBounds.height);
}

double Screen::shortSide() const {
    return std::min(m_info.portraitBounds.width, m_info.portraitBounds.height);
}

// Bounds of 390 by 844 give a root 390 wide in a portrait application and 844 wide otherwise,
// whichever way round the bounds were stored.
void Screen::resizeRoot() {
    const bool portrait = isPortraitApplication();
    m_root->setFrame({0, 0, portrait ? shortSide() : longSide(), portrait ? longSide() : shortSide()});
}

void Screen::reset() {
    // Fingers still down are forgotten, so their later moves and ends reach nothing. The focused
    // field resigns before the root is replaced, so its onEndEditing still finds the old tree in
    // place.
    m_touches.clear();
    if (TextField* field = TextField::focused()) field->resignFirstResponder();
    m_root = std::make_shared<View>();
    m_root->setName("root");
    resizeRoot();
}

void Screen::touchBegan(uint64_t id, Point point) {
    // Hit testing reads frames, so a pending layout has to run first.
    m_root->layoutIfNeeded();
    View* hit = m_root->hitTest(point);
    if (!hit) return;
    Tracked tracked;
    // Held weakly: a finger resting on a view does not keep it alive once its owners let it go.
    tracked.view = hit->weak_from_this();
    tracked.start = point;
    const Touch touch{id, point};
    // A control keeps its taps from the recognisers around it, but for its own and, on a button,
    // those that look after the buttons of their screen.
    tracked.claimed = hit->claimsTaps();
    const bool button = tracked.claimed && dynamic_cast<Button*>(hit);
    // Climbs from the hit view to the root, so the list is ordered innermost first; touchEnded
    // relies on that order.
    for (View* v = hit; v; v = v->superview())
        for (const auto& recognizer : v->gestureRecognizers()) {
            const bool hears = !tracked.claimed || v == hit || (button && recognizer->takesButtonTaps);
            if (hears && recognizer->enabled &&
                (!recognizer->shouldReceiveTouch || recognizer->shouldReceiveTouch(touch)))
                tracked.recognizers.push_back(recognizer);
        }
    // Stored before the view hears of the touch, so a reset made from its handler drops this
    // record as well.
    m_touches[id] = tracked;
    hit->touchesBegan(touch);
}

void Screen::touchMoved(uint64_t id, Point point) {
    auto it = m_touches.find(id);
    if (it == m_touches.end()) return;
    // Once set, this stays: a finger that goes 15 points away and comes back is no tap. An offset
    // of 6 and 8 is exactly 10 and still counts as one.
    if (std::hypot(point.x - it->second.start.x, point.y - it->second.start.y) > TAP_SLOP) it->second.moved = true;
    if (auto view = it->second.view.lock()) view->touchesMoved({id, point});
}

void Screen::touchEnded(uint64_t id, Point point) {
    auto it = m_touches.find(id);
    if (it == m_touches.end()) return;
    // Taken out of the map before any handler runs, since a handler may call reset, which clears
    // the map.
    Tracked tracked = std::move(it->second);
    m_touches.erase(it);
    const Touch touch{id, point};
    if (std::hypot(point.x - tracked.start.x, point.y - tracked.start.y) > TAP_SLOP) tracked.moved = true;
    // The innermost recogniser fires, and those beside it that recognise simultaneously.
    std::vector<std::shared_ptr<TapRecognizer>> firing;
    if (!tracked.moved) {
        for (const auto& weak : tracked.recognizers) {
            auto recognizer = weak.lock();
            // A recogniser loses its view when that view is destroyed, and may have been disabled
            // since the touch began.
            if (!recognizer || !recognizer->view() || !recognizer->enabled) continue;
            // The first live recogniser always gets in; an outer one joins only if it or that
            // first one allows simultaneous recognition.
            if (firing.empty() || recognizer->recognizesSimultaneously || firing.front()->recognizesSimultaneously)
                firing.push_back(recognizer);
        }
    }
    const auto view = tracked.view.lock();
    // Beside a control that claims the tap, a recogniser hears it after the control's action.
    const bool cancel = std::any_of(firing.begin(), firing.end(), [&](const auto& r) {
        return r->cancelsTouchesInView && (!tracked.claimed || r->view() == view.get());
    });
    if (view) {
        if (cancel)
            view->touchesCancelled(touch);
        else
            view->touchesEnded(touch);
    }
    // The view has had its end or cancel by now. The strong pointers in the list keep the
    // recognisers alive even if one action removes another's view.
    for (const auto& recognizer : firing)
        recognizer->fire(touch);
}

void Screen::listen() {
    // Drops earlier links, so a second call does not deliver each touch twice.
    stopListening();
    auto* events = lang::event::EventProcessor::getDefault();
    const auto toPoint = [this](const framework::TouchEvent& e) {
        // The scale is read at each event, so a later setInfo applies without listening again.
        return Point{e.x / m_info.scale, e.y / m_info.scale};
    };
    m_links.push_back(events->doListen(
        framework::App::EVENT_TOUCH_BEGAN,
        [this, toPoint](const framework::TouchEvent& e) { touchBegan(e.id, toPoint(e)); }, true));
    m_links.push_back(events->doListen(
        framework::App::EVENT_TOUCH_MOVED,
        [this, toPoint](const framework::TouchEvent& e) { touchMoved(e.id, toPoint(e)); }, true));
    m_links.push_back(events->doListen(
        framework::App::EVENT_TOUCH_ENDED,
        [this, toPoint](const framework::TouchEvent& e) { touchEnded(e.id, toPoint(e)); }, true));
    m_links.push_back(events->doListen(
        framework::App::EVENT_KEY_DOWN,
        [](framework::KeyType key) {
            if (key != framework::KEY_RETURN) return;
            if (TextField* field = TextField::focused()) field->returnKey();
        },
        true));
}

void Screen::stopListening() {
    for (auto& link : m_links)
        if (link) link->detach();
    m_links.clear();
}

// With the context forgotten, the next draw treats whatever context it gets as new.
void Screen::releaseGraphics() {
    releaseFonts();
    releaseBitmapTextures();
    m_context = nullptr;
}

void Screen::draw(gr::Context* context) {
    if (!context || m_root->subviews().empty()) return;
    if (context != m_context) {
        releaseGraphics();
        m_context = context;
    }
    Renderer renderer(context, m_info.scale);
    renderer.drawTree(*m_root);
}

bool openURL(const std::string& url) {
    if (url.rfind("https://", 0) != 0) {
        lang::log::log("ui", __FILE__, __func__, __LINE__, lang::log::WARNING, "Not opening %s: only https addresses",
                       url.c_str());
        return false;
    }
    return pf::Launcher().openURL(url);
}

} // namespace nbx::ui
