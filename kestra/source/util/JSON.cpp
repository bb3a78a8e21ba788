/*
 * Implements a JSON value as a type tag over storage shared by all types, where the tag tells
 * which member is constructed. Objects are vectors of members sorted by key, so lookup, insertion
 * and removal share one binary search and depend on that order. The getters and at throw on a
 * wrong type or a missing entry, find and hasKey report absence instead, and operator[] creates
 * what is missing. Copying, visiting and the deep part of releasing keep their own lists instead
 * of recursing, so deep nesting does not use up the call stack.
 */
#include "util/JSON.h"

#include "lang/String.h"
#include "util/JSONWriter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace util {

namespace {

// Byte order with unsigned bytes; a prefix sorts first.
int compareKeys(const std::string& a, const char* b, size_t bLength) {
    const size_t common = std::min(a.size(), bLength);
    // memcmp requires valid pointers even for a length of 0, so it is skipped when either key is
    // empty.
    const int c = common ? std::memcmp(a.data(), b, common) : 0;
    if (c != 0) return c;
    return a.size() < bLength ? -1 : (a.size() > bLength ? 1 : 0);
}

[[noreturn]] void throwBadType(int expected, int actual) {
    throw JSON::BadType(
        lang::Format("Expected type: {0}, got: {1}", JSON::typeName(expected), JSON::typeName(actual)));
}

} // namespace

JSON::NumberValue JSON::NumberValue::fromReal(double value) {
    NumberValue number;
    number.real = value;
    // Casting a double outside the int64_t range is undefined, so such values are clamped: 1e300
    // gives the maximum, while 2.9 is cut to 2 and -2.9 to -2. NaN has to be tested first, because
    // it fails both comparisons and would reach the cast. The upper bound is 2^63 itself, since
    // the int64_t maximum has no exact double.
    if (std::isnan(value))
        number.integer = 0;
    else if (value >= 9223372036854775808.0)
        number.integer = std::numeric_limits<int64_t>::max();
    else if (value <= -9223372036854775808.0)
        number.integer = std::numeric_limits<int64_t>::min();
    else
        number.integer = static_cast<int64_t>(value);
    return number;
}

JSON::ParseError::ParseError(const std::string& reason, uint64_t line, const std::string& input)
    : JSONException(lang::Format("Parsing JSON failed!\nReason: {0}\nInput: \"{2}\" on line {1}", reason,
                                 lang::toString(static_cast<unsigned long>(line)), input)),
      line(line), reason(reason), input(input) {}

JSON::JSON(Type type) : m_type(type) {
    // The string, array and object members are raw storage at this point, so they need placement
    // new before anything may assign to them.
    switch (type) {
    case Bool:
        m_bool = false;
        break;
    case Number:
        m_number = NumberValue();
        break;
    case String:
        new (&m_string) std::string();
        break;
    case Array:
        new (&m_array) ArrayType();
        break;
    case Object:
        new (&m_object) ObjectType();
        break;
    default:
        // An unknown type must not stay in the tag, as no member was constructed for it.
        m_type = Null;
        break;
    }
}

JSON::JSON(const std::string& value) : m_type(String) {
    new (&m_string) std::string(value);
}
// A null pointer gives an empty string, not a Null value.
JSON::JSON(const char* value) : m_type(String) {
    new (&m_string) std::string(value ? value : "");
}
JSON::JSON(std::string&& value) : m_type(String) {
    new (&m_string) std::string(std::move(value));
}
JSON::JSON(const ArrayType& elements) : m_type(Array) {
    new (&m_array) ArrayType(elements);
}
JSON::JSON(ArrayType&& elements) : m_type(Array) {
    new (&m_array) ArrayType(std::move(elements));
}
// The members are taken as they stand, without sorting. They must already be in compareKeys order
// and free of duplicate keys, or lowerBound will miss some of them.
JSON::JSON(const ObjectType& members) : m_type(Object) {
    new (&m_object) ObjectType(members);
}
JSON::JSON(ObjectType&& members) : m_type(Object) {
    new (&m_object) ObjectType(std::move(members));
}

// The value starts as Null, and the tag becomes String only once the string is constructed.
// Scalars and strings are copied in place; only containers need the tree walk.
JSON::JSON(const JSON& other) : m_type(Null) {
    if (other.m_type == Array || other.m_type == Object) {
        JSON copy = copyTree(other);
        moveFrom(copy);
    } else if (other.m_type == String) {
        new (&m_string) std::string(other.m_string);
        m_type = String;
    } else {
        copyScalar(other);
    }
}

// The source must be an array or an object, as whatever is not an array is read as an object.
// Tasks are taken from the end of the list, so siblings are filled in reverse, which does not
// affect the result because each slot already has its place.
JSON JSON::copyTree(const JSON& source) {
    // Each task fills a container whose slot already stands in its parent. Every container is
    // reserved at its final size before its children are placed, so the slots never move.
    struct Task {
        const JSON* from;
        JSON* to;
    };
    JSON root(source.m_type);
    std::vector<Task> tasks{{&source, &root}};
    const auto place = [&tasks](const JSON& from, JSON& to) {
        if ((from.m_type == Array && !from.m_array.empty()) ||
            (from.m_type == Object && !from.m_object.empty()))
            tasks.push_back({&from, &to});
    };
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        if (task.from->m_type == Array) {
            ArrayType& elements = task.to->m_array;
            elements.reserve(task.from->m_array.size());
            for (const JSON& element : task.from->m_array) {
                const bool nested = element.m_type == Array || element.m_type == Object;
                // A nested container is first placed empty and filled by a later task. For [1,
                // [2]] the 1 is copied at once, the second slot becomes an empty array, and the
                // next task puts the 2 into it. Copying the element directly would recurse through
                // the copy constructor.
                elements.push_back(nested ? JSON(element.m_type) : element);
                place(element, elements.back());
            }
        } else {
            ObjectType& members = task.to->m_object;
            members.reserve(task.from->m_object.size());
            for (const Member& member : task.from->m_object) {
                const bool nested = member.value.m_type == Array || member.value.m_type == Object;
                members.push_back({member.key, nested ? JSON(member.value.m_type) : member.value});
                place(member.value, members.back().value);
            }
        }
    }
    return root;
}

JSON& JSON::operator=(const JSON& other) {
    if (this != &other) {
        // The copy is complete before the old value goes away. That keeps this value intact if
        // copying throws, and lets other be a part of this same tree, as in assigning a member to
        // its own parent.
        JSON copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void JSON::swap(JSON& other) noexcept {
    if (this == &other) return;
    // The order matters: other is destroyed only after tmp has taken its value, and this one only
    // after other has taken its value.
    JSON tmp(std::move(other));
    other.destroy();
    other.moveFrom(*this);
    destroy();
    moveFrom(tmp);
}

JSON JSON::fromMap(const std::map<std::string, std::string>& map) {
    ObjectType members;
    members.reserve(map.size());
    // std::map with its default order compares strings by unsigned bytes with a prefix first, as
    // compareKeys does, so the members arrive already sorted.
    for (const auto& [key, value] : map)
        members.push_back(Member{key, JSON(value)});
    return JSON(std::move(members));
}

// Ends the life of the array or object member itself, so afterwards the storage must not be used
// until something new is constructed in it. It may be called only on an array or an object. Levels
// above RECURSIVE_RELEASE_DEPTH are released by plain recursion, which needs no extra memory; from
// that depth on releaseNested flattens the rest first.
void JSON::releaseContainer(int depth) noexcept {
    if (depth >= RECURSIVE_RELEASE_DEPTH) {
        releaseNested();
        if (m_type == Array)
            m_array.~vector();
        else
            m_object.~vector();
        return;
    }
    // One walk releases every element; the storage then goes back as it stands, so the vector's own
    // walk over its elements is not made (its end needs nothing else).
    const auto release = [depth](JSON& element) {
        if (element.m_type == String)
            element.m_string.~basic_string();
        else if (element.m_type == Array || element.m_type == Object)
            element.releaseContainer(depth + 1);
    };
    if (m_type == Array) {
        for (JSON& element : m_array)
            release(element);
        // The allocator must be given the count the block was allocated with, which is the
        // capacity and not the size. No element destructor runs here, as the loop has already
        // released what the elements owned.
        ArrayType::allocator_type().deallocate(m_array.data(), m_array.capacity());
    } else {
        for (Member& member : m_object) {
            member.key.~basic_string();
            release(member.value);
        }
        ObjectType::allocator_type().deallocate(m_object.data(), m_object.capacity());
    }
}

// Moves every nested container out into one list, level by level, so that what each container's
// storage still holds when it is freed is flat.
void JSON::releaseNested() noexcept {
    std::vector<JSON> pending;
    const auto takeNested = [&pending](JSON& child) {
        if ((child.m_type == Array && !child.m_array.empty()) ||
            (child.m_type == Object && !child.m_object.empty())) {
            try {
                pending.push_back(std::move(child));
            } catch (...) {
                // Without memory the child is released by recursion.
            }
        }
    };
    if (m_type == Array)
        for (JSON& element : m_array)
            takeNested(element);
    else
        for (Member& member : m_object)
            takeNested(member.value);
    while (!pending.empty()) {
        JSON& last = pending.back();
        if (last.m_type == Array) {
            // The vector is moved out and its holder popped before takeNested runs, because adding
            // to pending may reallocate it and leave last dangling. For [[[1]]] the list holds
            // [[1]], then [1], then nothing, and each vector dies with no filled container inside.
            ArrayType elements(std::move(last.m_array));
            pending.pop_back();
            for (JSON& element : elements)
                takeNested(element);
        } else {
            ObjectType members(std::move(last.m_object));
            pending.pop_back();
            for (Member& member : members)
                takeNested(member.value);
        }
    }
}

const char* JSON::typeName(int type) {
    // The names are indexed by the type's value, so they must stay in the order of the Type
    // enumeration.
    static const char* const names[] = {"Null", "Bool", "Number", "String", "Array", "Object"};
    return type >= 0 && type <= Object ? names[type] : "(invalid)";
}

void JSON::expectType(Type type) const {
    if (m_type != type) throwBadType(type, m_type);
}

bool JSON::getBool() const {
    expectType(Bool);
    return m_bool;
}

// Reads the integer kept beside the real value, so a fraction is no error: a number made by
// fromReal(2.9) gives 2 here and 2.9 from getDouble.
int64_t JSON::getInt() const {
    expectType(Number);
    return m_number.integer;
}

double JSON::getDouble() const {
    expectType(Number);
    return m_number.real;
}

const std::string& JSON::getString() const {
    expectType(String);
    return m_string;
}

// Reuses the type check of the const getter. Casting const away is allowed because the call came
// through a non-const object.
std::string& JSON::getString() {
    return const_cast<std::string&>(std::as_const(*this).getString());
}

const JSON::ArrayType& JSON::getArray() const {
    expectType(Array);
    return m_array;
}

JSON::ArrayType& JSON::getArray() {
    return const_cast<JSON::ArrayType&>(std::as_const(*this).getArray());
}

const JSON::ObjectType& JSON::getObject() const {
    expectType(Object);
    return m_object;
}

// Callers may change values freely through this reference, but the keys must stay sorted and
// unique for later lookups to work.
JSON::ObjectType& JSON::getObject() {
    return const_cast<JSON::ObjectType&>(std::as_const(*this).getObject());
}

// Finds the first member whose key is not less than the given one, which is also where a missing
// key belongs. Members before first are less, and those from first + count on are not. With keys
// a, c, e and a search for d, c is less, so first becomes 2 with 1 left; e is not less, so the
// result is 2 with found false. The value must be an object, as this is not checked here.
size_t JSON::lowerBound(const char* key, size_t length, bool& found) const {
    size_t first = 0;
    size_t count = m_object.size();
    while (count > 0) {
        const size_t half = count / 2;
        if (compareKeys(m_object[first + half].key, key, length) < 0) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    found = first < m_object.size() && compareKeys(m_object[first].key, key, length) == 0;
    return first;
}

const JSON* JSON::findMember(const char* key, size_t length) const {
    // Any other type counts as having no members, so hasKey and the find methods do not throw on
    // it.
    if (m_type != Object) return nullptr;
    bool found;
    const size_t index = lowerBound(key, length, found);
    return found ? &m_object[index].value : nullptr;
}

// Returns the existing value or inserts a new one at its sorted place. Inserting shifts or
// reallocates the members, so references to values of this object obtained earlier may dangle.
JSON& JSON::insertMember(const char* key, size_t length) {
    bool found;
    const size_t index = lowerBound(key, length, found);
    if (!found)
        m_object.insert(m_object.begin() + static_cast<std::ptrdiff_t>(index),
                        Member{std::string(key, length), JSON()});
    return m_object[index].value;
}

bool JSON::hasKey(const std::string& key) const {
    return findMember(key.data(), key.size()) != nullptr;
}
bool JSON::hasKey(const char* key) const {
    return findMember(key, std::strlen(key)) != nullptr;
}

// The result refers into this object, so it holds only until the members are next changed.
lang::Optional<const JSON&> JSON::find(const std::string& key) const {
    const JSON* value = findMember(key.data(), key.size());
    return value ? lang::Optional<const JSON&>(*value) : lang::Optional<const JSON&>();
}

lang::Optional<const JSON&> JSON::find(const char* key) const {
    return find(std::string(key));
}

lang::Optional<JSON&> JSON::find(const std::string& key) {
    const JSON* value = findMember(key.data(), key.size());
    return value ? lang::Optional<JSON&>(const_cast<JSON&>(*value)) : lang::Optional<JSON&>();
}

lang::Optional<JSON&> JSON::find(const char* key) {
    return find(std::string(key));
}

// A member of another type is treated like a missing one: with {"n": "5"} findNumber("n") gives
// nothing instead of throwing.
const JSON* JSON::findTyped(const char* key, Type type) const {
    const JSON* value = findMember(key, std::strlen(key));
    return value && value->m_type == type ? value : nullptr;
}

lang::Optional<const std::string&> JSON::findString(const char* key) const {
    const JSON* value = findTyped(key, String);
    return value ? lang::Optional<const std::string&>(value->m_string) : lang::Optional<const std::string&>();
}

lang::Optional<const bool&> JSON::findBool(const char* key) const {
    const JSON* value = findTyped(key, Bool);
    return value ? lang::Optional<const bool&>(value->m_bool) : lang::Optional<const bool&>();
}

lang::Optional<double> JSON::findNumber(const char* key) const {
    const JSON* value = findTyped(key, Number);
    return value ? lang::Optional<double>(value->m_number.real) : lang::Optional<double>();
}

lang::Optional<const JSON&> JSON::findArray(const char* key) const {
    const JSON* value = findTyped(key, Array);
    return value ? lang::Optional<const JSON&>(*value) : lang::Optional<const JSON&>();
}

lang::Optional<const JSON&> JSON::findObject(const char* key) const {
    const JSON* value = findTyped(key, Object);
    return value ? lang::Optional<const JSON&>(*value) : lang::Optional<const JSON&>();
}

const JSON& JSON::at(const std::string& key) const {
    expectType(Object);
    const JSON* value = findMember(key.data(), key.size());
    if (!value) throw KeyNotFound(lang::Format("Key \"{0}\" not found", key));
    return *value;
}

const JSON& JSON::at(const char* key) const {
    return at(std::string(key));
}

// Not a plain read: a Null value turns into an object, and a missing key is inserted. Use at or
// find to look without changing anything.
JSON& JSON::operator[](const std::string& key) {
    if (m_type == Null) *this = JSON(Object);
    expectType(Object);
    return insertMember(key.data(), key.size());
}

JSON& JSON::operator[](const char* key) {
    return (*this)[std::string(key)];
}

// A missing key is reported as false, but a value that is not an object throws, unlike in hasKey.
// Removing a member keeps the others sorted.
bool JSON::erase(const std::string& key) {
    expectType(Object);
    bool found;
    const size_t index = lowerBound(key.data(), key.size(), found);
    if (!found) return false;
    m_object.erase(m_object.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool JSON::hasIndex(size_t index) const {
    return m_type == Array && index < m_array.size();
}

const JSON& JSON::at(size_t index) const {
    expectType(Array);
    if (index >= m_array.size())
        throw IndexOutOfBounds(lang::Format("Index {0} out of bounds, size: {1}",
                                            lang::toString(static_cast<unsigned long>(index)),
                                            lang::toString(static_cast<unsigned long>(m_array.size()))));
    return m_array[index];
}

JSON& JSON::operator[](size_t index) {
    if (m_type == Null) *this = JSON(Array);
    expectType(Array);
    // An index past the end grows the array: with 2 elements, index 4 makes the size 5 and fills
    // slots 2 to 4 with default values. Growing may move the elements, so earlier references to
    // them may dangle.
    if (index >= m_array.size()) m_array.resize(index + 1);
    return m_array[index];
}

void JSON::parseFrom(const std::string& text) {
    // Empty text is not passed to the parser and resets the value instead. For other text the
    // assignment happens after parse returns, so an exception from it leaves the old value in
    // place.
    if (text.empty()) {
        *this = JSON();
        return;
    }
    *this = parse(text);
}

// Gives callers the walk through the visitor interface, while toString instantiates the same
// template with the writer itself. Both uses are in this file, so the template can be defined
// here.
void JSON::accept(detail::JsonVisitor& visitor) const {
    walk(visitor);
}

template <class Visitor> void JSON::walk(Visitor& visitor) const {
    static const std::string noKey;
    // The containers being walked, each with its next child and its end.
    struct Open {
        const void* next;
        const void* end;
        bool object;
    };
    std::vector<Open> open;
    const JSON* value = this;
    const std::string* key = &noKey;
    // Each round visits one value and then picks the next. For {"a": [1]} the calls are
    // beginObject, beginArray with key a, visit with 1, endArray and endObject. The root and array
    // elements are given noKey. The visitor must not change the tree, as open holds raw pointers
    // into its vectors.
    while (true) {
        switch (value->m_type) {
        case Null:
            visitor.visitNull(*key);
            break;
        case Bool:
            visitor.visit(*key, value->m_bool);
            break;
        case Number:
            visitor.visit(*key, value->m_number.integer, value->m_number.real);
            break;
        case String:
            visitor.visit(*key, value->m_string);
            break;
        case Array:
            visitor.beginArray(*key);
            open.push_back({value->m_array.data(), value->m_array.data() + value->m_array.size(), false});
            break;
        case Object:
            visitor.beginObject(*key);
            open.push_back({value->m_object.data(), value->m_object.data() + value->m_object.size(), true});
            break;
        }
        // The next child of the innermost container that has one left; the others end.
        value = nullptr;
        // Several containers may end in a row here, when the last child of one was itself the last
        // child of its parent. A scalar root opens nothing, so the walk stops after it.
        while (!open.empty() && !value) {
            Open& top = open.back();
            if (top.next == top.end) {
                top.object ? visitor.endObject() : visitor.endArray();
                open.pop_back();
            } else if (top.object) {
                const Member* member = static_cast<const Member*>(top.next);
                // The position moves on before the child is visited, because a nested container is
                // pushed onto open in the next round, which may reallocate it and end the life of
                // top.
                top.next = member + 1;
                value = &member->value;
                key = &member->key;
            } else {
                value = static_cast<const JSON*>(top.next);
                top.next = value + 1;
                key = &noKey;
            }
        }
        if (!value) return;
    }
}

// The text comes from the same walk as accept, so members are written in key order, not in the
// order they were added.
std::string JSON::toString(bool pretty) const {
    JSONWriter writer(pretty);
    walk(writer);
    return std::move(writer).getText();
}

} // namespace util
