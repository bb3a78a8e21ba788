/*
 * Supplies the handler tests with a small asset profile on disk, a Lua state holding the tables
 * the handler reads, and a headless graphics context. The constructor writes the files and script
 * globals but no handler, so a test can still change either before calling makeHandler. refCount
 * and known read the handler's records and need that call first, while sheet asks the shared
 * resources directly.
 */
#pragma once

#include "assets/DynamicHandler.h"
#include "common/data/DataFixture.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gles2/ContextFixture.h"
#include "lua/LuaState.h"

#include <memory>
#include <string>
#include <vector>

namespace common_test {

const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};
const Pixel BLUE{0, 0, 255, 255};
const Pixel BLACK{0, 0, 0, 255};

// The profile "hd" with sheets a (red), b (green) and shared (blue), 8 x 8 each, a composite set
// drawing a, and the groups that list them; a handler made from a script table, on the headless context.
class HandlerFixture : public gr::gles2::test::ContextFixture {
protected:
    HandlerFixture() {
        // The load list cache belongs to the class and not to a handler, so entries from an
        // earlier test would otherwise hide the files written here.
        DynamicHandler::clearLoadListCache();
        writeSheet("a", RED);
        writeSheet("b", GREEN);
        writeSheet("shared", BLUE);
        data.writeEncoded("images/hd/0.compo.json", R"({"meta": {"app": "Sheetwright"}, "compo": [
            {"name": "hero", "sprites": [{"name": "a", "x": 4, "y": 4}, {"name": "b", "x": 12, "y": 4}]}]})");
        // Has no "compo" key, so it is a valid file that yields no set.
        data.writeEncoded("images/hd/empty.compo.json", R"({"meta": {"app": "Sheetwright"}})");
        // shared is listed by two groups to give counts above 1, and a by both GA and GC. GM names
        // a file that is not written, and GX names a sheet that a test has to register itself.
        writeLoadList("hd", R"({
            "GA": [{"filename": "a.sheet.json", "type": 0}, {"filename": "shared.sheet.json", "type": 0}],
            "GB": [{"filename": "b.sheet.json", "type": 0}, {"filename": "shared.sheet.json", "type": 0}],
            "GC": [{"filename": "0.compo.json", "type": 1}, {"filename": "empty.compo.json", "type": 1},
                   {"filename": "a.sheet.json", "type": 0}],
            "GM": [{"filename": "missing.sheet.json", "type": 0}, {"filename": "ignored.json", "type": -1}],
            "GX": [{"filename": "atlas_DYNAMIC_ATLAS_0", "type": 0}]})");
        // Asset ids without an entry in profiles resolve to "hd"; a test redirects one by
        // assigning to profiles.
        run(R"(
            profiles = {}
            platform = {Profiles = {selectAssetProfile = function(id) return profiles[id] or "hd" end}}
            game = {imagePath = "images/hd"})");
    }

    // Writes an image of one colour and a description with a single frame covering it, so that a
    // sampled pixel tells which sheet was drawn.
    void writeSheet(const std::string& name, const Pixel& colour) {
        data.write("images/hd/" + name + ".png", pngOf(8, 8, [&](int, int) { return colour; }));
        data.writeEncoded("images/hd/" + name + ".sheet.json",
                          R"({"meta": {"app": "Sheetwright", "image": ")" + name + R"(.png"}, "frames": [
                              {"filename": ")" +
                              name + R"(", "frame": {"x": 0, "y": 0, "w": 8, "h": 8}}]})");
    }

    // The file repeats its profile name as the root key, with the groups below it. Writing does
    // not touch the cache, so a group that was already read keeps its old entries until the cache
    // is cleared.
    void writeLoadList(const std::string& profile, const std::string& groups) {
        data.writeEncoded("images/" + profile + "/loadlist.json",
                          R"({")" + profile + R"(": )" + groups + "}");
    }

    void run(const std::string& code) { lua.doBuffer(code.data(), code.size(), "test", nullptr); }

    // Made from the script table "game"; scripts reach it as "handler". The groups: A, B, AB (both), C
    // (the composite sets), M (a missing file) and X (an atlas that is no file).
    DynamicHandler& makeHandler(bool editor = false) {
        // Set on each call, false included, so that an earlier editor handler in the same test
        // leaves nothing behind. It must precede the construction, which receives the table.
        run(std::string("game.showEditor = ") + (editor ? "true" : "false"));
        handler =
            std::make_unique<DynamicHandler>(lua.getGlobals()->getTable("game"), context.ptr(), resources,
                                             [this](float seconds) { progress.push_back(seconds); });
        // The requirements below are added by script through this global, so it has to be set
        // first.
        lua.getGlobals()->set("handler", *handler);
        run(R"(handler.addreq({A = {"GA"}, B = {"GB"}, AB = {"GA", "GB"}, C = {"GC"}, M = {"GM"}, X = {"GX"}}))");
        return *handler;
    }

    // Returns -100 when there is no record, which keeps an asset that was forgotten apart from one
    // that is still known at count 0.
    int refCount(const std::string& file) const {
        const auto& assets = handler->getAssets();
        const auto found = assets.find("images/hd/" + file);
        return found == assets.end() ? -100 : found->second.refCount;
    }
    bool known(const std::string& file) const { return handler->getAssets().count("images/hd/" + file) != 0; }
    game::SpriteSheet* sheet(const std::string& name) const { return resources.getSpriteSheet(name); }

    DataRoots data{io::getBundleRoot()};
    lua::LuaState lua;
    game::Resources resources{context.ptr()};
    std::vector<float> progress;
    // Declared last and therefore destroyed first, while the Lua state, the resources and the
    // progress list its callback writes to still exist.
    std::unique_ptr<DynamicHandler> handler;
};

} // namespace common_test
