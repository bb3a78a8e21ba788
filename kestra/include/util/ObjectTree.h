#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace util {

// A tree of platform objects, such as a notification payload: dictionaries, arrays, strings,
// numbers and null, plus dates, which have no JSON form.
class ObjectTree {
public:
    enum Kind { Null, Number, String, Array, Dictionary, Date };

    ObjectTree() = default;
    ObjectTree(double number) : m_kind(Number), m_number(number) {}
    ObjectTree(const std::string& text) : m_kind(String), m_text(text) {}
    ObjectTree(const char* text) : m_kind(String), m_text(text) {}
    ObjectTree(std::vector<ObjectTree> elements) : m_kind(Array), m_elements(std::move(elements)) {}
    ObjectTree(std::map<std::string, ObjectTree> members)
        : m_kind(Dictionary), m_members(std::move(members)) {}
    // Seconds since 1970.
    static ObjectTree date(double seconds);

    Kind getKind() const { return m_kind; }
    double getNumber() const { return m_number; }
    const std::string& getText() const { return m_text; }
    const std::vector<ObjectTree>& getElements() const { return m_elements; }
    const std::map<std::string, ObjectTree>& getMembers() const { return m_members; }

private:
    Kind m_kind = Null;
    double m_number = 0;
    std::string m_text;
    std::vector<ObjectTree> m_elements;
    std::map<std::string, ObjectTree> m_members;
};

// Pretty-printed JSON of the tree; empty when the tree holds something JSON cannot express (a date,
// a number that is not finite).
std::string toJSONString(const ObjectTree& object);

} // namespace util
