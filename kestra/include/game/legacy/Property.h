#pragma once

#include "lang/FastDelegate.h"
#include "lang/event/Event.h"
#include "lang/event/EventProcessor.h"

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace lang {
class Identifier;
}
namespace math {
struct float2;
struct float4x4;
} // namespace math

namespace game {

struct Anchor;

// The name a property table records for a value type.
template <class T> struct PropertyTypeName {
    static const char* get() { return typeid(T).name(); }
};
#define KESTRA_GAME_PROPERTY_TYPE_NAME(Type, Name)                                                           \
    template <> struct PropertyTypeName<Type> {                                                              \
        static const char* get() { return Name; }                                                            \
    }
KESTRA_GAME_PROPERTY_TYPE_NAME(bool, "bool");
KESTRA_GAME_PROPERTY_TYPE_NAME(int32_t, "int");
KESTRA_GAME_PROPERTY_TYPE_NAME(float, "float");
KESTRA_GAME_PROPERTY_TYPE_NAME(std::string, "std::string");
KESTRA_GAME_PROPERTY_TYPE_NAME(std::vector<lang::Identifier>, "std::vector<lang::Identifier>");
KESTRA_GAME_PROPERTY_TYPE_NAME(math::float4x4, "math::float4x4");
KESTRA_GAME_PROPERTY_TYPE_NAME(lang::Identifier, "lang::Identifier");
KESTRA_GAME_PROPERTY_TYPE_NAME(game::Anchor, "game::Anchor");
#undef KESTRA_GAME_PROPERTY_TYPE_NAME

// How a property reads, compares and stores its value.
template <class T> struct ValueAccessorModifier {
    static const T& get(const T& value) { return value; }
    static bool equal(const T& a, const T& b) { return a == b; }
    static void assign(T& value, const T& v) { value = v; }
};

// A typed value of a component that can report its changes: to its owner's handler first, then to
// the listeners of its change event, subscribed with this property as the source.
template <class T, class Accessor = ValueAccessorModifier<T>> class Property {
public:
    using Handler = lang::FastDelegate<void(Property&)>;
    using ChangeEvent = lang::event::SourcedEvent<void(Property&, const T&)>;

    static constexpr uint32_t NOTIFY = 1u << 0;
    static constexpr uint32_t NOTIFYING = 1u << 1;

    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    const T& get() const { return Accessor::get(value); }

    void set(const T& v) {
        if (!(flags & NOTIFY)) {
            Accessor::assign(value, v);
            return;
        }
        if (Accessor::equal(v, value)) return;
        T old = value;
        Accessor::assign(value, v);
        notifyChanged(old);
    }

    void notifyChanged(const T& old) {
        // A change made while this one is being reported stays in the value but is not reported.
        if (flags & NOTIFYING) return;
        flags |= NOTIFYING;
        struct Reset {
            uint32_t& flags;
            ~Reset() { flags &= ~NOTIFYING; }
        } reset{flags};
        if (!handler.empty()) handler(*this);
        lang::event::EventProcessor::getDefault()->fire(sourceEvent(), *this, old);
    }

    // The process-wide change event of this value type.
    static const ChangeEvent& changeEvent() {
        static const ChangeEvent event(lang::event::newEventId());
        return event;
    }
    // The change event of this one property, to subscribe to with doListen.
    ChangeEvent sourceEvent() const { return ChangeEvent(changeEvent(), this); }

    T value{};
    uint32_t flags = 0;
    Handler handler;
};

} // namespace game
