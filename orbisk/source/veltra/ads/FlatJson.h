#pragma once

#include "util/JSON.h"

#include <map>
#include <string>

namespace nbx::ads {

// The members of a JSON object as texts: strings as they are, other values as compact JSON.
// util::JSON::BadType for a value that is not an object.
inline std::map<std::string, std::string> flattenObject(const util::JSON& object) {
    object.expectType(util::JSON::Object);
    std::map<std::string, std::string> flat;
    for (const auto& member : object.getObject())
        flat[member.key] =
            member.value.getType() == util::JSON::String ? member.value.getString() : member.value.toString(false);
    return flat;
}

} // namespace nbx::ads
