/*
 * Builds a tree of views under an existing owner from a JSON layout and hands the named ones to
 * the caller's outlets. loadLayout() reads the file and loadLayoutText() parses it; a Reader then
 * applies the owner's properties and goes down through the nested "views" lists, making,
 * configuring and binding each view. Problems within the tree are logged and passed over, so one
 * bad value doesn't cost the rest of the screen. Reader::finish() has to run on failure too, as it
 * gives the outlets their defaults.
 */
#include "veltra/ui/Layout.h"

#include "veltra/ui/Button.h"
#include "veltra/ui/ImageView.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Picker.h"
#include "veltra/ui/TextField.h"

#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <cmath>
#include <fstream>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace nbx::ui {
namespace {

// Layouts are small; anything larger or deeper is not one.
constexpr size_t MAX_LAYOUT_BYTES = 1 << 20;
constexpr int MAX_DEPTH = 32;
// Coordinates and sizes beyond this are no screen's.
constexpr double MAX_POINTS = 100000;

// The table is built at its first use, so a class can be registered from another file's static
// initialiser, whatever order those run in.
std::map<std::string, ViewFactory>& classes() {
    static std::map<std::string, ViewFactory> table = {
        {"View", [] { return std::make_shared<View>(); }},
        {"Label", [] { return std::make_shared<Label>(); }},
        {"Button", [] { return std::make_shared<Button>(); }},
        {"ImageView", [] { return std::make_shared<ImageView>(); }},
        {"TextField", [] { return std::make_shared<TextField>(); }},
        {"Picker", [] { return std::make_shared<Picker>(); }},
    };
    return table;
}

// Reads one layout, reporting each problem with the file and the view it is about.
class Reader {
public:
    // Keeps pointers into the caller's list, which must therefore outlive the reader and not
    // change meanwhile. Of two outlets with the same name the first is kept.
    Reader(const std::string& file, const std::vector<Outlet>& outlets) : m_file(file) {
        for (const auto& o : outlets)
            m_outlets.emplace(o.name, &o);
    }

    // Logs and returns, without ending the load; each caller decides what to skip or put in its
    // place.
    void error(const std::string& view, const std::string& what) {
        lang::log::log("ui", __FILE__, __func__, __LINE__, lang::log::ERROR, "%s: %s: %s", m_file.c_str(),
                       view.c_str(), what.c_str());
    }

    // The owner already exists, so its class can't be chosen here: a mismatch is logged and the
    // layout is applied all the same.
    void fillOwner(View& owner, const util::JSON& json) {
        if (auto cls = json.findString("class"); cls && *cls != owner.className())
            error(owner.className(), "the layout is of class " + *cls);
        apply(owner, json, owner.className());
        children(owner, json, 1);
    }

    // To be called once, after any reading. Outlets that were bound get the fillDefault() call as
    // well as those still missing, so it has to cope with both.
    void finish() {
        for (const auto& [name, o] : m_outlets) {
            if (!m_bound.count(name)) error(name, "outlet missing");
            o->fillDefault();
        }
    }

private:
    void children(View& parent, const util::JSON& json, int depth) {
        auto views = json.find("views");
        if (!views) return;
        if (views->getType() != util::JSON::Array) {
            error(label(parent), "\"views\" is not a list");
            return;
        }
        // The owner's own list is depth 1, so views nest up to 32 levels below it. A view at level
        // 32 is still made, but a list inside it is refused, which also bounds the recursion.
        if (depth > MAX_DEPTH) {
            error(label(parent), "views nested too deeply");
            return;
        }
        // The list's order is the order in which subviews are added. An entry that isn't an object
        // is skipped and its siblings still load.
        for (const auto& child : views->getArray()) {
            if (child.getType() != util::JSON::Object) {
                error(label(parent), "a view that is not an object");
                continue;
            }
            auto view = make(child);
            parent.addSubview(view);
            children(*view, child, depth + 1);
        }
    }

    static std::string label(const View& view) { return view.name().empty() ? view.className() : view.name(); }

    // Returns a view even for bad input: an unknown class becomes a plain View, so the frame and
    // the views nested in it are still set up.
    std::shared_ptr<View> make(const util::JSON& json) {
        std::string name;
        if (auto outletName = json.find("outlet")) {
            if (outletName->getType() == util::JSON::String) name = outletName->getString();
            else error("view", "\"outlet\" is not a string");
        }
        const std::string where = name.empty() ? "view" : name;
        std::string cls = "View";
        if (auto c = json.find("class")) {
            if (c->getType() == util::JSON::String) cls = c->getString();
            else error(where, "\"class\" is not a string");
        }
        std::shared_ptr<View> view;
        if (auto it = classes().find(cls); it != classes().end()) view = it->second();
        else {
            error(where, "unknown class " + cls);
            view = std::make_shared<View>();
        }
        view->setName(name);
        apply(*view, json, where);
        // Bound after its properties are applied, but before its own subviews are read and before
        // it joins its parent, so an outlet's bind() can't rely on either.
        if (!name.empty()) bind(name, view);
        return view;
    }

    // The first view that fits an outlet wins. A rejected view stays in the tree and is just not
    // handed out.
    void bind(const std::string& name, const std::shared_ptr<View>& view) {
        auto it = m_outlets.find(name);
        if (it == m_outlets.end()) {
            error(name, "no such outlet");
            return;
        }
        if (m_bound.count(name)) {
            error(name, "outlet given twice");
            return;
        }
        if (!it->second->bind(view)) {
            error(name, std::string("outlet wants a ") + it->second->className + ", the layout has a " +
                            view->className());
            return;
        }
        // Marked after success alone, so a view of the wrong type leaves the outlet open for a
        // later one of that name, and finish() reports it missing if none comes.
        m_bound.insert(name);
    }

    // Typed property readers: nullopt, with an ERROR, for a value of the wrong type.
    std::optional<double> number(const util::JSON& json, const char* key, const std::string& where) {
        auto v = json.find(key);
        if (!v) return std::nullopt;
        // A missing key is no error: it gives nullopt in silence and the view keeps what it had.
        // The finite test is needed on its own, since a NaN would pass the range comparison.
        if (v->getType() != util::JSON::Number || !std::isfinite(v->getDouble()) ||
            std::fabs(v->getDouble()) > MAX_POINTS) {
            error(where, std::string("\"") + key + "\" is not a number in range");
            return std::nullopt;
        }
        return v->getDouble();
    }
    std::optional<std::string> string(const util::JSON& json, const char* key, const std::string& where) {
        auto v = json.find(key);
        if (!v) return std::nullopt;
        if (v->getType() != util::JSON::String) {
            error(where, std::string("\"") + key + "\" is not a string");
            return std::nullopt;
        }
        return v->getString();
    }
    std::optional<bool> boolean(const util::JSON& json, const char* key, const std::string& where) {
        auto v = json.find(key);
        if (!v) return std::nullopt;
        if (v->getType() != util::JSON::Bool) {
            error(where, std::string("\"") + key + "\" is not true or false");
            return std::nullopt;
        }
        return v->getBool();
    }
    std::optional<Color> color(const util::JSON& json, const char* key, const std::string& where) {
        auto text = string(json, key, where);
        if (!text) return std::nullopt;
        Color c;
        if (!c.parse(*text)) {
            error(where, std::string("\"") + key + "\" is not a colour #RRGGBB or #RRGGBBAA");
            return std::nullopt;
        }
        return c;
    }
    // All four values count or none: [10, -5, 100, 40] is accepted, as positions may be negative,
    // while [0, 0, -1, 40] is refused for its width.
    std::optional<Rect> rect(const util::JSON& json, const char* key, const std::string& where) {
        auto v = json.find(key);
        if (!v) return std::nullopt;
        bool good = v->getType() == util::JSON::Array && v->getArray().size() == 4;
        double d[4] = {};
        for (size_t i = 0; good && i < 4; ++i) {
            const auto& e = v->getArray()[i];
            good = e.getType() == util::JSON::Number && std::isfinite(e.getDouble()) &&
                   std::fabs(e.getDouble()) <= MAX_POINTS;
            if (good) d[i] = e.getDouble();
        }
        if (!good || d[2] < 0 || d[3] < 0) {
            error(where, std::string("\"") + key + "\" is not [x, y, width, height]");
            return std::nullopt;
        }
        return Rect{d[0], d[1], d[2], d[3]};
    }
    // Takes either a bare string as the name, or an object that can add a fallback colour and
    // caps. A bad member of the object is logged under a path such as "play.image" and the other
    // members still count.
    std::optional<Image> image(const util::JSON& json, const char* key, const std::string& where) {
        auto v = json.find(key);
        if (!v) return std::nullopt;
        Image img;
        if (v->getType() == util::JSON::String) {
            img.name = v->getString();
            return img;
        }
        if (v->getType() != util::JSON::Object) {
            error(where, std::string("\"") + key + "\" is not an image name or object");
            return std::nullopt;
        }
        const std::string inner = where + "." + key;
        if (auto name = string(*v, "name", inner)) img.name = *name;
        if (auto c = color(*v, "color", inner)) img.fallback = *c;
        if (auto l = number(*v, "leftCap", inner)) img.leftCap = *l;
        if (auto t = number(*v, "topCap", inner)) img.topCap = *t;
        return img;
    }
    // The font passed in is the view's current one, so a layout naming just a size keeps the face,
    // and the other way round. A size out of range is logged and the current size kept.
    std::optional<Font> font(const util::JSON& json, const std::string& where, Font font) {
        auto size = number(json, "fontSize", where);
        auto face = string(json, "fontName", where);
        if (!size && !face) return std::nullopt;
        if (size) {
            if (*size < 1 || *size > 512) error(where, "\"fontSize\" is not 1 to 512");
            else font.size = *size;
        }
        if (face) font.name = *face;
        return font;
    }

    // Sets what the layout mentions and leaves the rest as the view's constructor made it. It
    // serves the owner as well as the views made here.
    void apply(View& view, const util::JSON& json, const std::string& where) {
        if (auto r = rect(json, "frame", where)) view.setFrame(*r);
        if (auto h = boolean(json, "hidden", where)) view.setHidden(*h);
        if (auto a = number(json, "alpha", where)) view.setAlpha(float(*a));
        if (auto u = boolean(json, "userInteraction", where)) view.setUserInteractionEnabled(*u);
        if (auto c = boolean(json, "clips", where)) view.setClipsToBounds(*c);
        if (auto b = color(json, "backgroundColor", where)) view.setBackgroundColor(*b);
        // The colour switches the border on: a "borderWidth" without "borderColor" isn't read at
        // all, and a colour without a usable width gets a width of 1.
        if (auto bc = color(json, "borderColor", where)) view.setBorder(number(json, "borderWidth", where).value_or(1), *bc);

        // Goes by the object's real type, not the layout's class name, so registered classes
        // derived from Label, Button and the others take these properties too.
        if (auto* label = dynamic_cast<Label*>(&view)) {
            if (auto t = string(json, "text", where)) label->setText(*t);
            if (auto f = font(json, where, label->font())) label->setFont(*f);
            if (auto c = color(json, "textColor", where)) label->setTextColor(*c);
            if (auto a = string(json, "alignment", where)) {
                if (*a == "left") label->setAlignment(TextAlignment::LEFT);
                else if (*a == "center") label->setAlignment(TextAlignment::CENTER);
                else if (*a == "right") label->setAlignment(TextAlignment::RIGHT);
                else error(where, "\"alignment\" is not left, center or right");
            }
            if (auto n = number(json, "lines", where)) {
                // Clamped before the cast to int: -3 becomes 0, which Label::wrap() takes as no
                // limit, and 5000 becomes 1000. Any value but 1 turns word wrap on.
                label->setNumberOfLines(int(std::clamp(*n, 0.0, 1000.0)));
                label->setWordWrap(*n != 1);
            }
            if (auto s = boolean(json, "shrink", where)) label->setAdjustsFontSizeToFitWidth(*s);
        }
        if (auto* button = dynamic_cast<Button*>(&view)) {
            if (auto t = string(json, "title", where)) button->setTitle(*t);
            if (auto f = font(json, where, button->titleFont())) button->setTitleFont(*f);
            if (auto c = color(json, "titleColor", where)) button->setTitleColor(*c);
            if (auto i = image(json, "image", where)) button->setImage(*i);
            // Without this key a held button shows its NORMAL image, through the lookup in Button.
            if (auto i = image(json, "highlightedImage", where)) button->setImage(*i, Button::HIGHLIGHTED);
            if (auto i = image(json, "backgroundImage", where)) button->setBackgroundImage(*i);
            if (auto e = boolean(json, "enabled", where)) button->setEnabled(*e);
        }
        if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
            if (auto i = image(json, "image", where)) imageView->setImage(*i);
        }
        if (auto* field = dynamic_cast<TextField*>(&view)) {
            if (auto t = string(json, "text", where)) field->setText(*t);
            if (auto p = string(json, "placeholder", where)) field->setPlaceholder(*p);
            if (auto f = font(json, where, field->font())) field->setFont(*f);
            if (auto c = color(json, "textColor", where)) field->setTextColor(*c);
            if (auto s = boolean(json, "secure", where)) field->secureTextEntry = *s;
            if (auto i = image(json, "background", where)) field->setBackground(*i);
        }
        if (auto* picker = dynamic_cast<Picker*>(&view)) {
            if (auto f = font(json, where, picker->font)) picker->font = *f;
        }
    }

    std::string m_file;
    std::map<std::string, const Outlet*> m_outlets;
    std::set<std::string> m_bound;
};

} // namespace

// Replaces an existing entry of the same name, built-in ones included; an empty factory is
// ignored. The factory has to return a view, as Reader::make() uses the result unchecked.
void registerViewClass(const std::string& className, ViewFactory factory) {
    if (factory) classes()[className] = std::move(factory);
}

// True means the text was a JSON object and was read to its end, not that it was free of errors: a
// wrong property or a missing outlet is just logged.
bool loadLayoutText(View& owner, const std::string& text, const std::string& file,
                    const std::vector<Outlet>& outlets) {
    Reader reader(file, outlets);
    bool loaded = false;
    try {
        const util::JSON json = util::JSON::parse(text);
        if (json.getType() != util::JSON::Object) {
            reader.error(owner.className(), "the layout is not an object");
        } else {
            reader.fillOwner(owner, json);
            // Set after the whole tree is read, so an exception on the way leaves it false. Views
            // added before the exception stay in the owner.
            loaded = true;
        }
    } catch (const std::exception& e) {
        reader.error(owner.className(), std::string("unreadable layout: ") + e.what());
    }
    reader.finish();
    return loaded;
}

bool loadLayout(View& owner, const std::string& name, const std::vector<Outlet>& outlets) {
    const std::string file = "ui/" + name + ".json";
    const std::string path = PathName(io::getBundleRoot(), file).path();
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) {
        // One byte more than the limit is asked for, so a file of exactly 1048576 bytes can be
        // told from a larger one without reading the rest.
        text.resize(MAX_LAYOUT_BYTES + 1);
        in.read(text.data(), std::streamsize(text.size()));
        // Cut to what was really read. A short read sets the stream's fail state, which is why the
        // test below asks is_open() and not the stream itself.
        text.resize(size_t(in.gcount()));
    }
    if (!in.is_open() || text.size() > MAX_LAYOUT_BYTES) {
        // No text is parsed here, but a reader is still needed to log the problem and give the
        // outlets their defaults.
        Reader reader(file, outlets);
        reader.error(owner.className(), in.is_open() ? "layout larger than 1 MiB" : "layout file missing");
        reader.finish();
        return false;
    }
    return loadLayoutText(owner, text, file, outlets);
}

} // namespace nbx::ui
