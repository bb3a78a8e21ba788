/*
 * Turns a tree of typed values into JSON text by building a matching JSON value first and printing
 * that. The conversion is all or nothing: a single node without a JSON form, at any depth, makes
 * the result an empty string.
 */
#include "util/ObjectTree.h"

#include "util/JSON.h"

#include <cmath>

namespace util {

namespace {

bool toJSON(const ObjectTree& object, JSON& out) {
    switch (object.getKind()) {
    case ObjectTree::Null:
        out = JSON();
        return true;
    case ObjectTree::Number:
        out = JSON(object.getNumber());
        // JSON has no spelling for infinity or NaN, so such a number fails the whole conversion
        // although out is already set.
        return std::isfinite(object.getNumber());
    case ObjectTree::String:
        out = JSON(object.getText());
        return true;
    case ObjectTree::Array: {
        JSON::ArrayType elements(object.getElements().size());
        for (size_t i = 0; i < elements.size(); ++i)
            if (!toJSON(object.getElements()[i], elements[i])) return false;
        out = JSON(std::move(elements));
        return true;
    }
    case ObjectTree::Dictionary: {
        // The map's order is the byte order of the keys, as objects keep them.
        JSON::ObjectType members;
        members.reserve(object.getMembers().size());
        for (const auto& [key, value] : object.getMembers()) {
            members.push_back(JSON::Member{key, JSON()});
            if (!toJSON(value, members.back().value)) return false;
        }
        out = JSON(std::move(members));
        return true;
    }
    // Kinds without a case of their own end here, so a tree holding a Date yields no text.
    default:
        return false;
    }
}

} // namespace

ObjectTree ObjectTree::date(double seconds) {
    ObjectTree tree;
    tree.m_kind = Date;
    tree.m_number = seconds;
    return tree;
}

std::string toJSONString(const ObjectTree& object) {
    JSON value;
    if (!toJSON(object, value)) return std::string();
    return value.toString(true);
}

} // namespace util
