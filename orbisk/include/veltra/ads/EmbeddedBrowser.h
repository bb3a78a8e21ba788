#pragma once

#include "lang/Object.h"

#include <functional>
#include <memory>
#include <string>

namespace nbx::ads {

class BRWBrowserController;

// An ad link opened inside the application: a full-screen browser over the game. onHidden runs when the
// browser has disappeared, so its owner may drop it. Main thread only.
class EmbeddedBrowser : public lang::Object {
public:
    // Throws lang::Exception when the platform cannot show pages.
    explicit EmbeddedBrowser(const std::function<void()>& onHidden);
    ~EmbeddedBrowser() override;
    EmbeddedBrowser(const EmbeddedBrowser&) = delete;
    EmbeddedBrowser& operator=(const EmbeddedBrowser&) = delete;

    void load(const std::string& url);
    void present();

    BRWBrowserController& controller() const { return *m_controller; }

private:
    std::shared_ptr<BRWBrowserController> m_controller;
};

} // namespace nbx::ads
