#pragma once

#include "lang/Exception.h"
#include "lang/Optional.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace io {
class InputStream;
}

namespace util {

namespace detail {

// Receives a JSON value walked depth-first; object members arrive in key order.
class JsonVisitor {
public:
    virtual ~JsonVisitor() = default;
    virtual void visitNull(const std::string& key) = 0;
    virtual void visit(const std::string& key, bool value) = 0;
    virtual void visit(const std::string& key, int64_t integer, double real) = 0;
    virtual void visit(const std::string& key, const std::string& value) = 0;
    virtual void beginObject(const std::string& key) = 0;
    virtual void endObject() = 0;
    virtual void beginArray(const std::string& key) = 0;
    virtual void endArray() = 0;
};

class JsonParser;

// Array and object storage comes from a per-thread cache of freed blocks: a document freed and the
// next one read reuse the same blocks in the same order, without the heap's work per block.
void* takeBlock(size_t bytes);
void giveBlock(void* block, size_t bytes) noexcept;

template <class T> struct BlockAllocator {
    using value_type = T;

    BlockAllocator() noexcept = default;
    template <class U> BlockAllocator(const BlockAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(takeBlock(count * sizeof(T)));
    }
    void deallocate(T* block, size_t count) noexcept { giveBlock(block, count * sizeof(T)); }

    template <class U> bool operator==(const BlockAllocator<U>&) const noexcept { return true; }
};

} // namespace detail

// A JSON document value. Objects keep their members sorted by key (byte order) and unique.
class JSON {
public:
    enum Type : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    // Every number is held both as an integer and as a double.
    struct NumberValue {
        int64_t integer = 0;
        double real = 0.0;

        static NumberValue fromInteger(int64_t value) { return {value, static_cast<double>(value)}; }
        // The integer is the double cut toward zero, saturated to the 64-bit range; NaN gives 0.
        static NumberValue fromReal(double value);
    };

    struct Member;
    using ArrayType = std::vector<JSON, detail::BlockAllocator<JSON>>;
    using ObjectType = std::vector<Member, detail::BlockAllocator<Member>>;

    using EngineException = lang::Exception;
    KESTRA_EXCEPTION(JSONException, EngineException);
    KESTRA_EXCEPTION(BadType, JSONException);
    KESTRA_EXCEPTION(KeyNotFound, JSONException);
    KESTRA_EXCEPTION(IndexOutOfBounds, JSONException);

    class ParseError : public JSONException {
    public:
        ParseError(const std::string& reason, uint64_t line, const std::string& input);

        uint64_t line;
        std::string reason;
        std::string input;
    };

    JSON() : m_type(Null) {}
    explicit JSON(Type type);
    JSON(NumberValue number) : m_type(Number) { m_number = number; }
    JSON(bool value) : m_type(Bool) { m_bool = value; }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JSON(T value) : JSON(NumberValue::fromInteger(static_cast<int64_t>(value))) {}
    template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    JSON(T value) : JSON(NumberValue::fromReal(static_cast<double>(value))) {}
    JSON(const std::string& value);
    JSON(const char* value);
    JSON(std::string&& value);
    JSON(const ArrayType& elements);
    JSON(ArrayType&& elements);
    // Members are taken as they are: the caller supplies them sorted and without repeated keys.
    JSON(const ObjectType& members);
    JSON(ObjectType&& members);
    JSON(const JSON& other);
    // The source keeps its type; a string, array or object source is left empty.
    JSON(JSON&& other) noexcept : m_type(Null) { moveFrom(other); }
    JSON& operator=(const JSON& other);
    // The source is left as a moved-from value: its type, and empty when it held a container or text.
    JSON& operator=(JSON&& other) noexcept {
        if (this != &other) {
            // The old storage goes last: the source may live inside it.
            JSON old(std::move(*this));
            destroy();
            moveFrom(other);
        }
        return *this;
    }
    ~JSON() { destroy(); }

    void swap(JSON& other) noexcept;

    static JSON fromMap(const std::map<std::string, std::string>& map);

    Type getType() const { return m_type; }
    void expectType(Type type) const;
    static const char* typeName(int type);

    bool getBool() const;
    int64_t getInt() const;
    double getDouble() const;
    const std::string& getString() const;
    std::string& getString();
    const ArrayType& getArray() const;
    ArrayType& getArray();
    const ObjectType& getObject() const;
    ObjectType& getObject();

    bool hasKey(const std::string& key) const;
    bool hasKey(const char* key) const;
    lang::Optional<const JSON&> find(const std::string& key) const;
    lang::Optional<const JSON&> find(const char* key) const;
    lang::Optional<JSON&> find(const std::string& key);
    lang::Optional<JSON&> find(const char* key);

    // Engaged only when the member exists and has the type; never throw.
    lang::Optional<const std::string&> findString(const char* key) const;
    lang::Optional<const bool&> findBool(const char* key) const;
    lang::Optional<double> findNumber(const char* key) const;
    lang::Optional<const JSON&> findArray(const char* key) const;
    lang::Optional<const JSON&> findObject(const char* key) const;

    const JSON& at(const std::string& key) const;
    const JSON& at(const char* key) const;
    // A Null value becomes an Object; a missing key is inserted bound to Null.
    JSON& operator[](const std::string& key);
    JSON& operator[](const char* key);
    bool erase(const std::string& key);

    bool hasIndex(size_t index) const;
    const JSON& at(size_t index) const;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0> const JSON& at(T index) const {
        return at(static_cast<size_t>(index));
    }
    // A Null value becomes an Array, which grows with Nulls to reach the index.
    JSON& operator[](size_t index);
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0> JSON& operator[](T index) {
        return (*this)[static_cast<size_t>(index)];
    }

    std::string toString(bool pretty = false) const;

    static JSON parse(const std::string& text);
    static JSON parse(const char* begin, const char* end);
    // Everything the stream still holds.
    static JSON parse(io::InputStream& stream);
    // An empty text gives Null.
    void parseFrom(const std::string& text);

    // Walks with an explicit stack, so any depth the parser reads can be walked.
    void accept(detail::JsonVisitor& visitor) const;

private:
    // Builds values in place.
    friend class detail::JsonParser;

    // The walk of accept, for any visitor type: the writer's calls are then direct.
    template <class Visitor> void walk(Visitor& visitor) const;
    void destroy() noexcept;
    // Frees an Array's or Object's storage. Nesting down to RECURSIVE_RELEASE_DEPTH is released by
    // plain recursion; below that, releaseNested takes over, so any depth is freed in bounded stack.
    void releaseContainer(int depth) noexcept;
    void releaseNested() noexcept;
    static constexpr int RECURSIVE_RELEASE_DEPTH = 128;
    // A deep copy of an Array or Object, built through an explicit stack.
    static JSON copyTree(const JSON& source);
    void moveFrom(JSON& other) noexcept;
    // Moves this value into target, which holds no storage, and leaves this one Null: the parser's
    // staged values are handed over without being emptied and destroyed one by one.
    void relocateTo(JSON& target) noexcept;
    // Takes the type, and the value of a Bool or a Number.
    void copyScalar(const JSON& other) noexcept;
    // Lower bound of the key among the members, and whether it is there.
    size_t lowerBound(const char* key, size_t length, bool& found) const;
    const JSON* findMember(const char* key, size_t length) const;
    const JSON* findTyped(const char* key, Type type) const;
    JSON& insertMember(const char* key, size_t length);

    union {
        bool m_bool;
        NumberValue m_number;
        std::string m_string;
        ArrayType m_array;
        ObjectType m_object;
    };
    Type m_type;
};

struct JSON::Member {
    std::string key;
    JSON value;
};

inline void JSON::destroy() noexcept {
    // Empty containers, as moves leave them, need no walk.
    if (m_type == String)
        m_string.~basic_string();
    else if (m_type == Array && m_array.empty())
        m_array.~vector();
    else if (m_type == Object && m_object.empty())
        m_object.~vector();
    else if (m_type == Array || m_type == Object)
        releaseContainer(0);
    m_type = Null;
}

inline void JSON::copyScalar(const JSON& other) noexcept {
    m_type = other.m_type;
    if (m_type == Bool)
        m_bool = other.m_bool;
    else if (m_type == Number)
        m_number = other.m_number;
}

// Takes over the other value's storage; the source keeps its type, emptied (a moved-from vector is
// empty already).
inline void JSON::moveFrom(JSON& other) noexcept {
    m_type = other.m_type;
    switch (m_type) {
    case String:
        new (&m_string) std::string(std::move(other.m_string));
        other.m_string.clear();
        break;
    case Array:
        new (&m_array) ArrayType(std::move(other.m_array));
        break;
    case Object:
        new (&m_object) ObjectType(std::move(other.m_object));
        break;
    default:
        copyScalar(other);
        break;
    }
}

inline void JSON::relocateTo(JSON& target) noexcept {
    switch (m_type) {
    case String:
        new (&target.m_string) std::string(std::move(m_string));
        m_string.~basic_string();
        break;
    // A moved-from vector holds no storage, so there is nothing left to destroy.
    case Array:
        new (&target.m_array) ArrayType(std::move(m_array));
        break;
    case Object:
        new (&target.m_object) ObjectType(std::move(m_object));
        break;
    default:
        target.copyScalar(*this);
        break;
    }
    target.m_type = m_type;
    m_type = Null;
}

inline void swap(JSON& a, JSON& b) noexcept {
    a.swap(b);
}

} // namespace util
