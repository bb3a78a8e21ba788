#pragma once

#include "lua/LuaTableVisitor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lua {

// Writes the table it walks as JSON text: string keys make an object, number keys an array.
class JSONExporter : public LuaTableVisitor {
public:
    JSONExporter() = default;

    std::string getText() const { return text; }

    void visit(const char* name, const char* value) override;
    void visit(const char* name, double value) override;
    void visit(const char* name, bool value) override;
    void visitNil(const char*) override {}
    void visit(int index, const char* value) override;
    void visit(int index, double value) override;
    void visit(int index, bool value) override;
    void visitNil(int) override {}
    void openTable(const char* name) override;
    void endTable() override;
    void beginVisit() override {}
    void endVisit() override;

private:
    struct TableState {
        bool first = true;
        // -1 while the table is written as an object.
        int32_t index = -1;
    };

    void keyPrefix(const char* name);
    void indexPrefix();
    void writeEscaped(const char* value);
    void writeValue(const char* value);
    void writeValue(double value);
    void writeValue(bool value);

    std::string text;
    TableState current;
    std::vector<TableState> enclosing;
};

} // namespace lua
