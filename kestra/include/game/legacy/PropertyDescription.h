#pragma once

#include "util/JSON.h"

namespace game {

// Adds the editor's view of one property, {"prettyname", "type", "datatype"}, under key; answers it.
inline util::JSON& describeProperty(util::JSON& description, const char* key, const char* prettyName,
                                    const char* type, const char* dataType) {
    util::JSON& field = description[key];
    field["prettyname"] = prettyName;
    field["type"] = type;
    field["datatype"] = dataType;
    return field;
}

} // namespace game
