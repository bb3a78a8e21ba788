#pragma once

#include "framework/App.h"

namespace framework {

// A full-screen layer a platform service draws over the game's frame (a movie, a camera preview).
// The shell ticks every registered overlay after the App's update, draws them before presenting and
// offers them touches and keys first, the last added (drawn on top) first; an overlay that takes a
// touch or key keeps it from the overlays below and the game.
class Overlay {
public:
    virtual ~Overlay() = default;

    virtual void update(float dt) = 0;
    // Draws into the current GL framebuffer of width x height pixels; scale is pixels per point.
    virtual void draw(int width, int height, float scale) = 0;
    // Touch phases as the view reports them: 0 began, 1 moved, 2 ended. Positions in pixels.
    virtual bool touch(int phase, int x, int y) = 0;
    virtual bool key(KeyType key, bool down) = 0;
    virtual void applicationDidBecomeActive() = 0;

    static void add(Overlay* overlay);
    static void remove(Overlay* overlay);

    static void updateAll(float dt);
    static void drawAll(int width, int height, float scale);
    static bool touchAll(int phase, int x, int y);
    static bool keyAll(KeyType key, bool down);
    static void didBecomeActiveAll();
};

} // namespace framework
