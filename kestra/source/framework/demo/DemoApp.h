#pragma once

#include "framework/App.h"
#include "framework/Configuration.h"

#include <cstdint>

namespace demo {

// Stands in for the game: clears the screen and draws a square at the primary touch (the
// middle of the screen until the first touch).
class DemoApp : public framework::App {
public:
    static constexpr uint32_t BACKGROUND = 0xff203040;
    static constexpr uint32_t SQUARE = 0xffffc020;
    static constexpr int HALF_SIDE = 8;

    DemoApp(framework::OSInterface* os, gr::Context* context);

    void update(gr::Context* context, float dt) override;
    void onTouch(int x, int y) override;

private:
    bool m_touched = false;
    int m_x = 0;
    int m_y = 0;
};

void configure(framework::Configuration& config, framework::OSInterface* os);
framework::App* GameAppFactory(framework::OSInterface* os, gr::Context* context);

} // namespace demo
