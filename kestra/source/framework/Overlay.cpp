#include "framework/Overlay.h"

#include <algorithm>
#include <vector>

namespace framework {

namespace {

// Main thread only, like the shell that walks it. Never destroyed: an overlay kept by a call still queued
// at exit leaves the list after the statics have gone.
std::vector<Overlay*>& overlays() {
    static auto* list = new std::vector<Overlay*>;
    return *list;
}

// A copy, since an overlay may remove itself (or another) from inside a call. Drawing goes back to
// front; input goes front to back, so the overlay drawn on top is asked first.
template <class F> bool each(F f, bool frontFirst = false) {
    std::vector<Overlay*> copy = overlays();
    if (frontFirst) std::reverse(copy.begin(), copy.end());
    for (Overlay* overlay : copy) {
        auto& live = overlays();
        if (std::find(live.begin(), live.end(), overlay) == live.end()) continue;
        if (f(overlay)) return true;
    }
    return false;
}

} // namespace

void Overlay::add(Overlay* overlay) {
    auto& list = overlays();
    if (overlay && std::find(list.begin(), list.end(), overlay) == list.end()) list.push_back(overlay);
}

void Overlay::remove(Overlay* overlay) {
    auto& list = overlays();
    list.erase(std::remove(list.begin(), list.end(), overlay), list.end());
}

void Overlay::updateAll(float dt) {
    each([dt](Overlay* o) {
        o->update(dt);
        return false;
    });
}

void Overlay::drawAll(int width, int height, float scale) {
    each([&](Overlay* o) {
        o->draw(width, height, scale);
        return false;
    });
}

bool Overlay::touchAll(int phase, int x, int y) {
    return each([&](Overlay* o) { return o->touch(phase, x, y); }, true);
}

bool Overlay::keyAll(KeyType key, bool down) {
    return each([&](Overlay* o) { return o->key(key, down); }, true);
}

void Overlay::didBecomeActiveAll() {
    each([](Overlay* o) {
        o->applicationDidBecomeActive();
        return false;
    });
}

} // namespace framework
