/*
 * Loads arbitrary layout text into a view with two outlets, then puts the result through layout,
 * sizing and hit-testing. The loader fills Owner's title and ok in place, and the later calls use
 * both without a null test once the check has passed. No exception is caught, so broken text too
 * has to yield a usable view. The screen's root outlives a single input, so the view is added and
 * removed within each run.
 */
#include "FuzzSupport.h"
#include "veltra/identity/SUtils.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/Font.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"
#include "veltra/ui/Screen.h"

#include <string>

namespace {

class Owner : public nbx::ui::View {
public:
    const char* className() const override { return "Owner"; }
    std::shared_ptr<nbx::ui::Label> title;
    std::shared_ptr<nbx::ui::Button> ok;
};

} // namespace

// Input: a layout file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser does the setup once, on the first input and before its layout is
    // loaded; later inputs reuse it.
    static const bool setUp = [] {
        nbx::SUtils::registerViewClasses();
        // The engine's fonts are not what is fuzzed: a metric of the bytes stands in.
        nbx::ui::setTextMeasure([](const std::string& text, const nbx::ui::Font& font) {
            // Half the font size for each byte, not each character: "Hi" at size 17 measures 2 *
            // 17 / 2 = 17 wide and 17 high.
            return nbx::ui::Size{double(text.size()) * font.size / 2, font.size};
        });
        return true;
    }();
    (void)setUp;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto owner = std::make_shared<Owner>();
    nbx::ui::loadLayoutText(*owner, text, "ui/Owner.json",
                            {nbx::ui::outlet("title", owner->title), nbx::ui::outlet("ok", owner->ok)});
    fuzz::check(owner->title && owner->ok, "every outlet is filled");
    // What the screen does with a loaded layout: lay it out, size it and hit-test it.
    nbx::ui::Screen::main().root().addSubview(owner);
    nbx::ui::Screen::main().root().layoutIfNeeded();
    owner->title->sizeToFit();
    owner->ok->sizeToFit();
    for (double p : {0.0, 10.0, 100.0, 1000.0})
        owner->hitTest({p, p});
    // Without this the root would keep the owner, and later inputs would lay out the views of
    // earlier ones as well.
    owner->removeFromSuperview();
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("layout", R"({"class": "Owner", "frame": [0, 0, 300, 200], "backgroundColor": "#102030",
 "views": [{"class": "Label", "outlet": "title", "frame": [0, 0, 300, 30], "text": "Hi", "fontSize": 17,
 "lines": 2, "alignment": "center", "shrink": true},
 {"class": "SHVBox", "frame": [0, 40, 300, 20], "views": [{"class": "Label", "text": "a b"}, {"class": "SLabel"}]},
 {"class": "Button", "outlet": "ok", "frame": [10, 10, 80, 40], "title": "OK",
  "backgroundImage": {"name": "b", "color": "#00FF00AA", "leftCap": 4, "topCap": 2}},
 {"class": "TextField", "frame": [0, 80, 200, 30], "placeholder": "Email", "secure": true},
 {"class": "Picker", "frame": [0, 120, 100, 100], "hidden": true, "alpha": 0.5}]})");
    // Gives ok a numeric class and a frame of three numbers and never mentions title, yet both
    // outlets must come out filled.
    seeds.add("wrong types", R"({"frame": "x", "views": [{"class": 3, "outlet": "ok", "frame": [1, 2, 3]}]})");
    seeds.add("truncated", R"({"views": [{"class": "Label", "outlet": "ti)");
    seeds.word("\"views\"");
    seeds.word("\"outlet\"");
    seeds.word("\"frame\"");
    seeds.word("\"class\"");
}
