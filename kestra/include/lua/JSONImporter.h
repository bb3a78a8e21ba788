#pragma once

#include "lua/LuaTable.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lua {

// Stores the JSON value it walks into a script table with raw sets; the table is not cleared first.
// A value nested deeper than LuaTable::MAX_DEPTH is refused with a LuaException when the walk reaches
// that level, so what came before it is stored already; checkDepth refuses it before anything is.
class JSONImporter : public util::detail::JsonVisitor {
public:
    explicit JSONImporter(const LuaTable& target) : target(target) {}

    // Throws the importer's LuaException when the value nests deeper than a table may.
    static void checkDepth(const util::JSON& value);

    void visitNull(const std::string& key) override;
    void visit(const std::string& key, bool value) override;
    void visit(const std::string& key, int64_t integer, double real) override;
    void visit(const std::string& key, const std::string& value) override;
    void beginObject(const std::string& key) override;
    void endObject() override { frames.pop_back(); }
    void beginArray(const std::string& key) override;
    void endArray() override { frames.pop_back(); }

private:
    struct Frame {
        LuaTable table;
        // -1 for an object, else the next array position.
        int32_t index;
    };

    // Pushes the value and stores it into the top frame.
    template <class Push> void store(const std::string& key, Push pushValue);
    void beginTable(const std::string& key, int32_t index);

    LuaTable target;
    std::vector<Frame> frames;
};

} // namespace lua
