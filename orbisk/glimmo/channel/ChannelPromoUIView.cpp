/*
 * Shows the promo overlay: a background button over the whole area, a content view on it, and one
 * button for each element. The state lives in m_elements; touches, image reports and the frame
 * tick first call advance to bring it up to the current frame, then change it, and sync copies the
 * result to the buttons. Buttons, images and last seen phases are kept by element name. Clicks are
 * the exception, going straight to m_elements, which reports to the delegate and closes the
 * overlay.
 */
#include "glimmo/channel/ChannelPromoUIView.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "veltra/ui/Animation.h"

#include <vector>

namespace glimmotv {

namespace {

const char* const TAG = "GlimmoTV";

#define PROMO_LOG(...) ::lang::log::log(TAG, __FILE__, __func__, __LINE__, ::lang::log::DEBUG, __VA_ARGS__)

nbx::ui::Rect toRect(const PromoRect& r) {
    return {r.x, r.y, r.width, r.height};
}

} // namespace

void ChannelPromoElementButton::touchesBegan(const nbx::ui::Touch& touch) {
    Button::touchesBegan(touch);
    // The owner is null once the overlay has dropped this button, and touches then have no further
    // effect on it.
    if (m_owner) m_owner->controlTouchDown(*this);
}

void ChannelPromoElementButton::touchesEnded(const nbx::ui::Touch& touch) {
    // Worked out before the base class handles the end of the touch, which can change the
    // highlighted state.
    const bool inside = isHighlighted() && bounds().contains(touch.locationIn(*this));
    Button::touchesEnded(touch);
    // The click first, then the release, as the two actions are registered.
    if (inside && m_owner) m_owner->controlClicked(this);
    // Tested afresh, because the click may have ended the overlay, whose destructor clears the
    // pointer.
    if (m_owner) m_owner->controlTouchUp(*this);
}

void ChannelPromoElementButton::touchesCancelled(const nbx::ui::Touch& touch) {
    Button::touchesCancelled(touch);
    // A cancelled touch restores the released frame but never counts as a click.
    if (m_owner) m_owner->controlTouchUp(*this);
}

std::shared_ptr<ChannelPromoUIView> ChannelPromoUIView::create(const ChannelPromoViewParams& params,
                                                               ChannelPromoViewControllerDelegate* delegate) {
    std::shared_ptr<ChannelPromoUIView> view(new ChannelPromoUIView(params, delegate));
    // Cannot be done in the constructor: weak_from_this gives an empty pointer until a shared_ptr
    // owns the view.
    view->scheduleTick();
    return view;
}

ChannelPromoUIView::ChannelPromoUIView(const ChannelPromoViewParams& params,
                                       ChannelPromoViewControllerDelegate* delegate)
    : View(toRect(params.rect)), m_elements(params.rect, delegate),
      m_backgroundView(std::make_shared<nbx::ui::Button>()),
      m_promoContentView(std::make_shared<nbx::ui::View>()), m_lastTime(nbx::ui::frameTime()) {
    // Elements sliding in from beyond the overlay show only inside it, and only it takes touches.
    setClipsToBounds(true);
    m_backgroundView->setFrame(bounds());
    m_backgroundView->setName("backgroundView");
    // The null element stands for a tap outside the elements.
    m_backgroundView->addTouchUpInside([this](nbx::ui::Button&) { controlClicked(nullptr); });
    addSubview(m_backgroundView);
    // Touches on the content view itself go on to the background.
    m_promoContentView->setFrame(m_backgroundView->bounds());
    m_promoContentView->setName("promoContentView");
    m_backgroundView->addSubview(m_promoContentView);
}

ChannelPromoUIView::~ChannelPromoUIView() {
    PROMO_LOG("ChannelPromoUIView - dealloc");
    m_elements.cancelAllTimers();
    // The images hold a plain pointer to this view as their delegate, so their reports must be cut
    // off before it goes.
    for (auto& [name, image] : m_elementImages)
        image->detach();
    // The buttons are shared and may outlive the view, so their pointer back is cleared.
    for (auto& [name, button] : m_elementButtons)
        button->m_owner = nullptr;
}

void ChannelPromoUIView::setDelegate(ChannelPromoViewControllerDelegate* delegate) {
    m_elements.setDelegate(delegate);
}

void ChannelPromoUIView::addPromoSubview(const ChannelPromoViewParams& params) {
    if (params.imageUrl.empty() || !m_elements.add(params)) return;
    const std::string& name = params.name;
    // An element added again under the same name gets a new button; the old one must leave the
    // screen here, as sync would no longer find it.
    if (auto old = m_elementButtons.find(name); old != m_elementButtons.end()) {
        old->second->m_owner = nullptr;
        old->second->removeFromSuperview();
    }
    auto button = std::make_shared<ChannelPromoElementButton>(*this, name);
    button->setFrame(toRect(params.rect));
    // In place at once, but neither seen nor touched until its image has arrived.
    button->setAlpha(0);
    m_elementButtons[name] = button;
    m_phases[name] = ChannelPromoElements::Phase::Loading;
    m_promoContentView->addSubview(button);
    // Comes last, as the image needs the button as its container. Assigning over an older image
    // destroys it, which closes its download, so the old picture cannot land on the new element.
    m_elementImages[name] = std::make_unique<ChannelPromoImage>(params.imageUrl, name, button, this);
}

void ChannelPromoUIView::controlTouchDown(ChannelPromoElementButton& button) {
    PROMO_LOG("ChannelPromoUIView - control touch down ");
    // Time up to this frame is applied first, so the pressed frame is set on top of an up-to-date
    // state and not overwritten by it in the same call.
    advance();
    m_elements.touchDown(button.elementName());
    sync();
}

void ChannelPromoUIView::controlTouchUp(ChannelPromoElementButton& button) {
    PROMO_LOG("ChannelPromoUIView - control touch up ");
    advance();
    // Does nothing to an element whose dismissal ended during the advance above.
    m_elements.touchUp(button.elementName());
    sync();
}

// The reports may let the overlay go: it stays until the call returns.
void ChannelPromoUIView::controlClicked(ChannelPromoElementButton* element) {
    const auto keep = shared_from_this();
    PROMO_LOG("ChannelPromoUIView - control clicked");
    PROMO_LOG("ChannelPromoUIView - cancelAllTimers");
    if (element) {
        // A copy, since the button and its name may go while the click is being reported.
        const std::string name = element->elementName();
        m_elements.click(name);
    } else {
        m_elements.tapOutside();
    }
}

void ChannelPromoUIView::promoImageDidLoaded(const std::string& name) {
    const auto keep = shared_from_this();
    // Whether the frame's tick ran before or not, an element starts appearing at the frame's time.
    advance();
    // Looked up after advance, which may have removed the element.
    const ChannelPromoElements::Element* element = m_elements.find(name);
    if (element && element->params.durationInSeconds > 0) PROMO_LOG("ChannelPromoUIView - cancelTimer");
    m_elements.imageArrived(name);
    sync();
}

void ChannelPromoUIView::promoImageDidFail(const std::string& name, const std::string& reason) {
    KESTRA_LOG(TAG, lang::log::WARNING, "The promotion image of %s is not shown: %s", name.c_str(),
               reason.c_str());
    const auto keep = shared_from_this();
    advance();
    m_elements.imageFailed(name);
    // With the failed element gone from m_elements, this also takes its invisible button away.
    sync();
}

ChannelPromoElementButton* ChannelPromoUIView::element(const std::string& name) const {
    const auto it = m_elementButtons.find(name);
    return it == m_elementButtons.end() ? nullptr : it->second.get();
}

void ChannelPromoUIView::scheduleTick() {
    // Weak, so the queued call does not keep the overlay alive. Once the view is gone the lock
    // fails and the chain of ticks ends.
    std::weak_ptr<View> self = weak_from_this();
    // Each frame's call posts the next one, which the queue runs at the following update.
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [self] {
            if (auto view = self.lock()) static_cast<ChannelPromoUIView&>(*view).tick();
        },
        -1);
}

void ChannelPromoUIView::tick() {
    advance();
    sync();
    scheduleTick();
}

// Every caller in one frame shares the same frame time. If the last time was 10.000 and a touch
// comes at 10.016, it applies 0.016 s, and the tick of that frame then gets 0, which update
// ignores.
void ChannelPromoUIView::advance() {
    const double now = nbx::ui::frameTime();
    const double dt = now - m_lastTime;
    m_lastTime = now;
    m_elements.update(dt);
}

// Makes the buttons match m_elements: those whose element is gone are removed, the others take its
// frame and alpha.
void ChannelPromoUIView::sync() {
    std::vector<std::string> gone;
    for (auto& [name, button] : m_elementButtons) {
        const ChannelPromoElements::Element* element = m_elements.find(name);
        if (!element) {
            gone.push_back(name);
            continue;
        }
        auto& phase = m_phases[name];
        // The phase seen at the last sync is compared, so the time-out is logged once and not on
        // every frame of the dismissal.
        if (phase != element->phase && element->phase == ChannelPromoElements::Phase::Dismissing) {
            PROMO_LOG("ChannelPromoUIView - on time out");
            PROMO_LOG("ChannelPromoUIView - cancelTimer");
        }
        phase = element->phase;
        button->setFrame(toRect(element->frame));
        button->setAlpha(element->alpha);
    }
    // Done after the loop, as erasing there would invalidate the iteration. The owner is cleared
    // first, so a touch still held on the button no longer reaches this view.
    for (const std::string& name : gone) {
        m_elementButtons[name]->m_owner = nullptr;
        m_elementButtons[name]->removeFromSuperview();
        m_elementButtons.erase(name);
        m_phases.erase(name);
    }
}

} // namespace glimmotv
