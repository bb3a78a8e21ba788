#pragma once

#include "lua/LuaTableVisitor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lua {

// Writes the table it walks as JSON text: string keys make an object, number keys an array.
class JSONExporter : public LuaTableVisitor {
public:
    JSONExporter() = default;

    std::string getText() const { return text; }

    void visit(std::string_view name, const char* value) override;
    void visit(std::string_view name, double value) override;
    void visit(std::string_view name, bool value) override;
    void visitNil(std::string_view) override {}
    void visit(int index, const char* value) override;
    void visit(int index, double value) override;
    void visit(int index, bool value) override;
    void visitNil(int) override {}
    void openTable(std::string_view name) override;
    void endTable() override;
    void beginVisit() override {}
    void endVisit() override;

private:
    struct TableState {
        bool first = true;
        // -1 while the table is written as an object.
        int32_t index = -1;
    };

    // A member under a key, or an element when the name has no data.
    void prefix(std::string_view name);
    void keyPrefix(std::string_view name);
    void indexPrefix();
    void writeEscaped(std::string_view value);
    void writeValue(const char* value);
    void writeValue(double value);
    void writeValue(bool value);

    std::string text;
    TableState current;
    std::vector<TableState> enclosing;
};

} // namespace lua
