#pragma once

#include <string_view>

namespace lua {

// Receives the members of a table walked by LuaTable::accept. A string key arrives whole, NUL bytes
// included; a member under a negative number key arrives in the name forms with no name (a view with
// null data). String values are NUL-terminated text.
class LuaTableVisitor {
public:
    virtual ~LuaTableVisitor() = default;

    virtual void visit(std::string_view name, const char* text) = 0;
    virtual void visit(std::string_view name, double number) = 0;
    virtual void visit(std::string_view name, bool flag) = 0;
    virtual void visitNil(std::string_view name) = 0;
    virtual void visit(int index, const char* text) = 0;
    virtual void visit(int index, double number) = 0;
    virtual void visit(int index, bool flag) = 0;
    virtual void visitNil(int index) = 0;
    // name has null data for a table under a number key.
    virtual void openTable(std::string_view name) = 0;
    virtual void endTable() = 0;
    virtual void beginVisit() = 0;
    virtual void endVisit() = 0;
};

} // namespace lua
