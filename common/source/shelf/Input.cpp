/*
 * Turns pointer, touch and back-key events into panel drags, page swipes and icon taps. The event
 * handlers record the press point, a short trail of timed samples and some flags. Once a frame
 * handleInput compares pressed with wasPressed and calls dragStep while the pointer stays down or
 * releaseStep when it has gone up, which picks the next state, a scroll target or an icon to
 * activate. A panelX of 0 is a closed panel, minus the background's width an open one. The steps
 * read assets without a test, so assets must exist before handleInput runs.
 */
#include "ShelfImpl.h"

#include "gr/Context.h"
#include "lang/Analytics.h"
#include "pf/AppSettings.h"
#include "pf/Launcher.h"

#include <algorithm>
#include <cmath>

namespace veltrashelf {

namespace {

// A drag of more than this share of a width is a swipe, not a tap.
constexpr float TAP_SLOP = 0.03f;

} // namespace

// ---- the application's events, recorded whatever the state

void VeltraShelf::Impl::appendSample(int x, int y) {
    // After a long drag the front of the list is no longer the press point, which pressX and
    // pressY keep separately.
    samples.push_back({x, y, clock()});
    while (samples.size() > MAX_SAMPLES)
        samples.pop_front();
}

void VeltraShelf::Impl::onKeyDown(framework::KeyType key) {
    if (key != framework::KEY_LBUTTON) return;
    pressed = true;
    samples.clear();
    // The key event carries no position, so the press is placed where onMouseMove last saw the
    // pointer.
    pressX = pointerX, pressY = pointerY;
    appendSample(pressX, pressY);
}

void VeltraShelf::Impl::onKeyUp(framework::KeyType key) {
    if (key == KEY_BACK && isCapturingInput()) backRequested = true;
    if (key == framework::KEY_LBUTTON) pressed = false;
}

void VeltraShelf::Impl::onTouchBegan(const framework::TouchEvent& touch) {
    // The first finger owns the gesture; a second one cannot move the press point while it is
    // down.
    if (touchActive) return;
    touchActive = true;
    touchId = touch.id;
    pressed = true;
    samples.clear();
    pressX = touch.x, pressY = touch.y;
    appendSample(pressX, pressY);
}

void VeltraShelf::Impl::onTouchMoved(const framework::TouchEvent& touch) {
    if (touchActive && touch.id == touchId) appendSample(touch.x, touch.y);
}

void VeltraShelf::Impl::onTouchEnded(const framework::TouchEvent& touch) {
    if (!touchActive || touch.id != touchId) return;
    touchActive = false;
    pressed = false;
}

void VeltraShelf::Impl::onMouseMove(int x, int y) {
    pointerX = x, pointerY = y;
    if (pressed) appendSample(x, y);
}

void VeltraShelf::Impl::onActivate(bool active) {
    // Becoming active drops a press whose end may not have been delivered, which would otherwise
    // go on as a drag.
    if (!active) return;
    touchActive = false;
    pressed = false;
}

// ---- the input step

std::pair<int, int> VeltraShelf::Impl::toPanel(int px, int py, float offsetX, float offsetY) const {
    // Panel x counts from the panel's left edge, which lies at the screen's right border when
    // offsetX is 0. With a width of 1000, scale 2 and offsetX -100, pixel 900 gives 450 - 500 +
    // 100 = 50. The cut toward zero turns -0.5 into 0, so a point is left of the panel only from a
    // full unit on.
    const float W = static_cast<float>(context->getWidth());
    return {truncate(static_cast<float>(px) / scale - W / scale - offsetX),
            truncate((static_cast<float>(py) - offsetY) / scale)};
}

float VeltraShelf::Impl::flingSpeed() const {
    if (samples.size() < 2) return -0.0f;
    const Sample& oldest = samples.front();
    const Sample& newest = samples.back();
    // Samples of one millisecond count as a millisecond apart.
    const int64_t ms = std::max<int64_t>(newest.timeMs - oldest.timeMs, 1);
    // A move of 40 pixels to the right in 100 ms gives 0.4 * -1500 = -600.
    return static_cast<float>(newest.x - oldest.x) / static_cast<float>(ms) * -1500.0f;
}

void VeltraShelf::Impl::handleInput() {
    if (storeSheetShown || !capturing) return;
    if (pressed && !wasPressed) {
        pageDrag = maxPageDrag = maxPanelDrag = 0;
        // Later frames compute panelX from this start and the whole movement, so no error adds up
        // over a drag.
        panelXAtPress = panelX;
        panelYAtPress = panelY;
    } else if (pressed && wasPressed && !samples.empty()) {
        dragStep();
    } else if (wasPressed && !pressed) {
        releaseStep();
    }
    wasPressed = pressed;
    // Back is handled after the release, so it wins over a state that releaseStep chose in the
    // same frame.
    if (backRequested) {
        if (state != COLLAPSING) setState(COLLAPSING);
        backRequested = false;
    }
}

void VeltraShelf::Impl::dragStep() {
    const float handleW = static_cast<float>(assets->handle->getWidth());
    const int handleH = assets->handle->getHeight();
    const float bgW = static_cast<float>(assets->background->getWidth());
    const int bgH = assets->background->getHeight();
    const auto [hx, hy] = toPanel(pressX, pressY, panelXAtPress, panelYAtPress);
    const float moved = static_cast<float>(samples.back().x - pressX) / scale;
    // Only the press has to hit the handle. Holding it into a second frame enters DRAGGING even
    // without movement, so releaseStep has to tell taps from drags.
    if (state == DRAGGING ||
        (-handleW <= static_cast<float>(hx) && hx < 0 && 0 <= hy && hy < handleH)) {
        panelX = std::clamp(panelXAtPress + moved, -bgW, 0.0f);
        maxPanelDrag = std::max(maxPanelDrag, std::fabs(panelX - panelXAtPress));
        if (state != DRAGGING) setState(DRAGGING);
    } else if (hx >= 0 && 0 <= hy && hy < bgH && state == EXPANDED) {
        // Beyond the first or last page only the share k of the excess counts. With k 0.5, scroll
        // -20 and a move of 60, the excess of 40 shrinks to 20 and d becomes 40.
        const float k = assets->settings.firstLastPageDrag;
        const float minScroll = -static_cast<float>(lastPage) * bgW;
        float d = moved;
        if (scroll + d > 0)
            d = k * (scroll + d) - scroll;
        else if (scroll + d < minScroll)
            d = k * d + (1 - k) * (minScroll - scroll);
        pageDrag = d;
        maxPageDrag = std::max(maxPageDrag, std::fabs(d));
    }
}

void VeltraShelf::Impl::releaseStep() {
    scroll += pageDrag;
    const int handleW = assets->handle->getWidth();
    const int bgWi = assets->background->getWidth();
    const float bgW = static_cast<float>(bgWi);
    const int bgH = assets->background->getHeight();
    if (state == DRAGGING) {
        // A fling decides alone. Without one, a drag shorter than a fifth of the handle is a tap
        // and toggles the panel; a longer one must take it more than an eighth of the background
        // away from the end it started at. For a background of 800 that is 100: from 0 to -120
        // expands, from -800 to -720 stays open, from -800 to -650 collapses.
        const float v = flingSpeed();
        State next;
        if (v < -bgW)
            next = COLLAPSING;
        else if (v > bgW)
            next = EXPANDING;
        else if (maxPanelDrag / scale < static_cast<float>(handleW / 5))
            next = panelX < -static_cast<float>(bgWi / 2) ? COLLAPSING : EXPANDING;
        else if (panelXAtPress > -static_cast<float>(handleW))
            next = panelX < -static_cast<float>(bgWi / 8) ? EXPANDING : COLLAPSING;
        else
            next = -bgW - panelX > -static_cast<float>(bgWi / 8) ? EXPANDING : COLLAPSING;
        if (state != next) setState(next);
    } else if (state == EXPANDED) {
        const auto [hx, hy] = toPanel(pressX, pressY, panelXAtPress, panelYAtPress);
        if (hx < 0 || hy < 0 || hx >= bgWi || hy >= bgH) {
            setState(COLLAPSING);
        } else {
            const float lowest = -static_cast<float>(lastPage) * bgW;
            // Half a page is taken off before the cut toward zero, which rounds to the nearest
            // page: with a width of 800, scroll -500 gives -900 / 800, cut to -1, so page -800,
            // while -300 gives page 0.
            const float base = scroll - bgW * 0.5f;
            const float pageAtPress = static_cast<float>(truncate((base - pageDrag) / bgW)) * bgW;
            const float nearest = std::clamp(static_cast<float>(truncate(base / bgW)) * bgW, lowest, 0.0f);
            if (nearest != pageAtPress) {
                targetScroll = nearest;
            } else if (maxPageDrag / scale > TAP_SLOP * bgW) {
                // A swipe too slow for either test leaves targetScroll alone, and stepTransition
                // springs the page back.
                const float v = flingSpeed();
                if (v > bgW) targetScroll = std::clamp(pageAtPress - bgW, lowest, 0.0f);
                if (v < -bgW) targetScroll = std::clamp(pageAtPress + bgW, lowest, 0.0f);
            } else {
                tapIcons();
            }
        }
    }
    pageDrag = 0;
    // Cleared last, because flingSpeed and tapIcons read the samples.
    samples.clear();
}

void VeltraShelf::Impl::tapIcons() {
    const Sample newest = samples.back();
    const auto now = toPanel(newest.x, newest.y, panelX, panelY);
    const auto start = toPanel(pressX, pressY, panelXAtPress, panelYAtPress);
    // Activating may open another program; the products are copied so that nothing it does to the
    // assets can pull them from under the loop.
    const lang::Ptr<Assets> current = assets;
    for (const Product& product : current->products) {
        const game::Sprite* icon = current->findSprite(product.icon, false);
        if (!icon) continue;
        const float left = product.x - static_cast<float>(icon->getPivotX());
        const float top = product.y - static_cast<float>(icon->getPivotY());
        const auto inside = [&](std::pair<int, int> p) {
            const float x = static_cast<float>(p.first), y = static_cast<float>(p.second);
            return x >= left && x < left + static_cast<float>(icon->getWidth()) && y >= top &&
                   y < top + static_cast<float>(icon->getHeight());
        };
        // Press and latest point must both lie on the icon, each measured with the panel offset of
        // its own moment, so sliding off cancels the tap.
        if (inside(now) && inside(start)) activate(product);
    }
}

void VeltraShelf::Impl::activate(const Product& product) {
    if (product.installState == Product::INSTALLED) {
        pf::Launcher().openProgram(product.launchId);
        if (ads) ads->trackEvent(PLACEMENT, PromoSource::CLICK, product.launchId);
        lang::analytics::logEvent("VeltraShelfGameLaunched", {{"Launch ID", product.launchId}});
        return;
    }
    if (pf::AppStoreLauncher::isStoreVariantSupported(pf::AppStoreLauncher::APP_STORE_URL))
        pf::AppStoreLauncher::launch(product.storeId, pf::AppStoreLauncher::APP_STORE_URL, false, nullptr);
    else
        pf::Launcher().openURL(product.storeId);
    if (ads) ads->trackEvent(PLACEMENT, PromoSource::CLICK, product.storeLinkId);
    // This records the way to the store, not a finished install. INSTALLED has returned above, so
    // the states left besides NOT_INSTALLED are logged as updates.
    lang::analytics::logEvent(product.installState == Product::NOT_INSTALLED ? "VeltraShelfGameInstalled"
                                                                             : "VeltraShelfGameUpdated",
                              {{"Store ID", product.storeId}});
}

} // namespace veltrashelf
