#pragma once

namespace lua {

// Receives the members of a table walked by LuaTable::accept.
class LuaTableVisitor {
public:
    virtual ~LuaTableVisitor() = default;

    virtual void visit(const char* name, const char* text) = 0;
    virtual void visit(const char* name, double number) = 0;
    virtual void visit(const char* name, bool flag) = 0;
    virtual void visitNil(const char* name) = 0;
    virtual void visit(int index, const char* text) = 0;
    virtual void visit(int index, double number) = 0;
    virtual void visit(int index, bool flag) = 0;
    virtual void visitNil(int index) = 0;
    // name is null for a table under a number key.
    virtual void openTable(const char* name) = 0;
    virtual void endTable() = 0;
    virtual void beginVisit() = 0;
    virtual void endVisit() = 0;
};

} // namespace lua
