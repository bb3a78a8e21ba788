#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "shelf/PromoSource.h"

#include <memory>

namespace gr {
class Context;
}
namespace nbx {
class IdentitySessionBase;
}

namespace veltrashelf {

// The cross-promotion shelf: a panel of the maker's other titles that the player pulls in from the
// right screen edge. Its catalog arrives as the content of the ads placement "MainMenuPromo" and is
// kept on disk. Main thread only; the game calls update and draw once a frame.
class VeltraShelf : public lang::Object {
public:
    enum State : int {
        HIDDEN = 0,
        APPEARING = 1,
        DRAGGING = 2,
        COLLAPSING = 3,
        COLLAPSED = 4,
        EXPANDING = 5,
        EXPANDED = 6,
    };

    // Fired on the default event processor with the new state at every transition.
    static const lang::event::Event<void(State)> EVENT_STATE;

    class Impl;

    // Starts reading the cached catalog on a worker at once; nothing is fetched before setAllowed(true).
    VeltraShelf(gr::Context* context, std::shared_ptr<nbx::IdentitySessionBase> identity);
    // The same over a source of the catalog other than the ads service.
    VeltraShelf(gr::Context* context, std::shared_ptr<nbx::IdentitySessionBase> identity,
                PromoSourceMaker makeSource);
    ~VeltraShelf() override;
    VeltraShelf(const VeltraShelf&) = delete;
    VeltraShelf& operator=(const VeltraShelf&) = delete;

    void setAllowed(bool allowed);
    void setInputCapturing(bool capturing);
    // The panel is open and the game lets the shelf have the pointer.
    bool isCapturingInput() const;
    void update(float dt);
    void draw();

    Impl& impl() const { return *m_impl; }

private:
    lang::Ptr<Impl> m_impl;
};

} // namespace veltrashelf
