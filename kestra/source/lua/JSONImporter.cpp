/*
 * Fills Lua tables from a walk over a JSON value. Each object or array adds a frame with its table
 * and the next array index, and values go into the table of the last frame. The outermost
 * container is not a new table but target itself. checkDepth makes a walk that stores nothing, so
 * it can refuse a value nested too deeply before a table is touched.
 */
#include "lua/JSONImporter.h"

#include "lang/Format.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"

namespace lua {

template <class Push> void JSONImporter::store(const std::string& key, Push pushValue) {
    // Without an open container, as for a plain number at the root, the value is dropped.
    if (frames.empty()) return;
    Frame& frame = frames.back();
    LuaState& state = *frame.table.getState();
    StackGuard guard(state.getState());
    frame.table.push();
    // A negative index marks an object, whose entries go in by key; arrays ignore the key.
    if (frame.index < 0) {
        state.pushString(key.data(), key.data() + key.size());
        pushValue(state);
        state.rawSet(-3);
    } else {
        pushValue(state);
        // The index advances for null too, so in [1,null,3] the 3 still lands in slot 3.
        state.rawSetI(-2, frame.index++);
    }
}

void JSONImporter::visitNull(const std::string& key) {
    store(key, [](LuaState& s) { s.pushNil(); });
}

void JSONImporter::visit(const std::string& key, bool value) {
    store(key, [&](LuaState& s) { s.pushBoolean(value); });
}

void JSONImporter::visit(const std::string& key, int64_t, double real) {
    store(key, [&](LuaState& s) { lua_pushnumber(s.getState(), real); });
}

void JSONImporter::visit(const std::string& key, const std::string& value) {
    store(key, [&](LuaState& s) { s.pushString(value.data(), value.data() + value.size()); });
}

namespace {

[[noreturn]] void refuseDepth() {
    throw LuaException(
        lang::Format("JSON nested deeper than {0} levels for a Lua table", LuaTable::MAX_DEPTH));
}

// Follows the nesting of a walked value and stops at the first level too deep.
class DepthProbe : public util::detail::JsonVisitor {
public:
    void visitNull(const std::string&) override {}
    void visit(const std::string&, bool) override {}
    void visit(const std::string&, int64_t, double) override {}
    void visit(const std::string&, const std::string&) override {}
    void beginObject(const std::string&) override { open(); }
    void endObject() override { --depth; }
    void beginArray(const std::string&) override { open(); }
    void endArray() override { --depth; }

private:
    void open() {
        // MAX_DEPTH levels pass and the next one throws, the same limit beginTable applies before
        // it adds a frame.
        if (++depth > LuaTable::MAX_DEPTH) refuseDepth();
    }
    int depth = 0;
};

} // namespace

void JSONImporter::checkDepth(const util::JSON& value) {
    DepthProbe probe;
    value.accept(probe);
}

void JSONImporter::beginTable(const std::string& key, int32_t index) {
    if (frames.size() >= size_t(LuaTable::MAX_DEPTH)) refuseDepth();
    if (frames.empty()) {
        frames.push_back({target, index});
        return;
    }
    LuaTable table(frames.back().table.getState());
    // Stored while the parent's frame is still the last one; the new frame then fills this same
    // table.
    store(key, [&](LuaState& s) { detail::pushTable(s.getState(), table); });
    frames.push_back({std::move(table), index});
}

void JSONImporter::beginObject(const std::string& key) {
    beginTable(key, -1);
}

void JSONImporter::beginArray(const std::string& key) {
    beginTable(key, 1);
}

} // namespace lua
