#pragma once

#include "util/JSON.h"

#include <string>
#include <utility>
#include <vector>

namespace nbx {

// Name/value pairs in insertion order; a name may repeat.
using Parameter = std::pair<std::string, std::string>;
using Parameters = std::vector<Parameter>;

void addParameter(Parameters& list, const std::string& name, const std::string& value);
// Gives every pair of that name the value; appends a pair when none has it.
void setParameter(Parameters& list, const std::string& name, const std::string& value);
// name=value pairs joined by "&", both URL-encoded; "" for an empty list.
std::string toQueryString(const Parameters& list);
// One String member per name; the last pair of a repeated name wins.
util::JSON parametersToJson(const Parameters& list);

} // namespace nbx
