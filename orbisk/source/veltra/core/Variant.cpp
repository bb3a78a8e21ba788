/*
 * Typed reads of a tagged value, where asking for another type than the stored one throws instead
 * of converting, and a conversion of a map of such values into a JSON object, which picks the
 * getter by the tag so that its reads cannot throw for a mismatch.
 */
#include "veltra/core/Variant.h"

#include "veltra/core/Exception.h"

namespace nbx {

void Variant::expect(Type type) const {
    if (m_type != type) throw Exception("Invalid type for Variant", -1);
}

const std::string& Variant::getString() const {
    expect(STRING);
    return m_text;
}

bool Variant::getBool() const {
    expect(BOOL);
    return m_bool;
}

int64_t Variant::getInteger() const {
    expect(INTEGER);
    return m_integer;
}

double Variant::getDouble() const {
    expect(DOUBLE);
    return m_double;
}

util::JSON variantsToJson(const std::map<std::string, Variant>& values) {
    util::JSON object(util::JSON::Object);
    for (const auto& [name, value] : values) {
        switch (value.getType()) {
        case Variant::STRING:
            object[name] = value.getString();
            break;
        case Variant::BOOL:
            object[name] = value.getBool();
            break;
        case Variant::INTEGER:
            object[name] = value.getInteger();
            break;
        case Variant::DOUBLE:
            object[name] = value.getDouble();
            break;
        default:
            // A value of another type leaves its name out of the object.
            break;
        }
    }
    return object;
}

} // namespace nbx
