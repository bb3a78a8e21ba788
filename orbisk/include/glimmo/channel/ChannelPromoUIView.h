#pragma once

#include "glimmo/channel/ChannelPromoElements.h"
#include "glimmo/channel/ChannelPromoImage.h"
#include "glimmo/channel/ChannelPromoViewParams.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/View.h"

#include <map>
#include <memory>
#include <string>

namespace glimmotv {

class ChannelPromoUIView;

// An element of the overlay: a plain button whose background is the element's image. Pressing takes the
// pressed frame, releasing the normal one; a release inside is a click.
class ChannelPromoElementButton : public nbx::ui::Button {
public:
    ChannelPromoElementButton(ChannelPromoUIView& owner, std::string name)
        : m_owner(&owner), m_name(std::move(name)) {}
    const char* className() const override { return "ChannelPromoElementButton"; }
    const std::string& elementName() const { return m_name; }

    void touchesBegan(const nbx::ui::Touch& touch) override;
    void touchesEnded(const nbx::ui::Touch& touch) override;
    void touchesCancelled(const nbx::ui::Touch& touch) override;
    bool claimsTaps() const override { return true; }

private:
    friend class ChannelPromoUIView;
    ChannelPromoUIView* m_owner; // cleared by the overlay when it goes
    std::string m_name;
};

// The promotion overlay's view, in points over its frame: a clear background control that closes the overlay
// when tapped outside every element, a clear content view holding the element buttons, and the elements'
// downloads, animations and timers in frame time. Touches outside its frame reach the views below. Main
// thread only.
class ChannelPromoUIView : public nbx::ui::View, public ChannelPromoImageDelegate {
public:
    // The view starts following frame time once made; the delegate is not owned and may be null.
    static std::shared_ptr<ChannelPromoUIView> create(const ChannelPromoViewParams& params,
                                                      ChannelPromoViewControllerDelegate* delegate);
    ~ChannelPromoUIView() override;
    const char* className() const override { return "ChannelPromoUIView"; }

    void setDelegate(ChannelPromoViewControllerDelegate* delegate);

    // Files an element under its name (replacing one of that name) and starts loading its image; nothing for
    // parameters without an image address.
    void addPromoSubview(const ChannelPromoViewParams& params);

    void controlTouchDown(ChannelPromoElementButton& button);
    void controlTouchUp(ChannelPromoElementButton& button);
    // A click on an element opens its address and closes the overlay; a click on the background closes it.
    void controlClicked(ChannelPromoElementButton* element);

    void promoImageDidLoaded(const std::string& name) override;
    void promoImageDidFail(const std::string& name, const std::string& reason) override;

    nbx::ui::Button& backgroundView() const { return *m_backgroundView; }
    nbx::ui::View& promoContentView() const { return *m_promoContentView; }
    // The element's button while it is on the overlay.
    ChannelPromoElementButton* element(const std::string& name) const;
    const ChannelPromoElements& elements() const { return m_elements; }

private:
    explicit ChannelPromoUIView(const ChannelPromoViewParams& params,
                                ChannelPromoViewControllerDelegate* delegate);
    void scheduleTick();
    void tick();
    // Brings the elements to the frame's time.
    void advance();
    // Puts the buttons where the elements are now, and takes away those whose element has gone.
    void sync();

    ChannelPromoElements m_elements;
    std::shared_ptr<nbx::ui::Button> m_backgroundView;
    std::shared_ptr<nbx::ui::View> m_promoContentView;
    std::map<std::string, std::shared_ptr<ChannelPromoElementButton>> m_elementButtons;
    std::map<std::string, std::unique_ptr<ChannelPromoImage>> m_elementImages;
    std::map<std::string, ChannelPromoElements::Phase> m_phases;
    double m_lastTime = 0;
};

} // namespace glimmotv
