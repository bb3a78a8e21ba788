#pragma once

#include "veltra/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx::ui {

// A named property of a view class that a layout file fills: it takes the view the layout made
// and says whether its class is the one wanted; a missing or mismatched outlet gets a plain
// instance of that class, so that the screen can still be built.
struct Outlet {
    std::string name;
    std::string className;
    std::function<bool(const std::shared_ptr<View>&)> bind;
    std::function<void()> fillDefault;
};

template <class T> Outlet outlet(const std::string& name, std::shared_ptr<T>& slot) {
    return {name, T().className(),
            [&slot](const std::shared_ptr<View>& view) {
                auto typed = std::dynamic_pointer_cast<T>(view);
                if (!typed) return false;
                slot = std::move(typed);
                return true;
            },
            [&slot] {
                if (!slot) slot = std::make_shared<T>();
            }};
}

using ViewFactory = std::function<std::shared_ptr<View>()>;
// Makes the classes a layout may name: the view layer's own and those registered here.
void registerViewClass(const std::string& className, ViewFactory factory);

// Fills owner from the layout file "ui/<name>.json" of the bundle: the top object's frame and
// properties go to owner itself, its "views" become owner's subviews, and each view with an
// "outlet" is bound to the outlet of that name. Every problem (a missing or malformed file, an
// unknown class, a property of the wrong type, an outlet missing or of the wrong class) is logged
// as an ERROR naming the file and the view, and loading goes on. False when the file gave nothing.
bool loadLayout(View& owner, const std::string& name, const std::vector<Outlet>& outlets);
// The same from the text of a layout; file names it in messages.
bool loadLayoutText(View& owner, const std::string& text, const std::string& file,
                    const std::vector<Outlet>& outlets);

} // namespace nbx::ui
