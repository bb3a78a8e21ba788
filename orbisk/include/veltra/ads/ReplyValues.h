#pragma once

#include <map>
#include <string>

namespace nbx::ads {

// Reading the flat ad reply, as the service and every view read it.

// The value of key, "" when the reply lacks it.
std::string replyValue(const std::map<std::string, std::string>& params, const std::string& key);
// A base-10 number that fits in 32 bits, leading blanks and a sign allowed; anything else is 0.
int replyNumber(const std::string& text);
int replyNumber(const std::map<std::string, std::string>& params, const std::string& key);
// floor(value + 0.5), kept within half the int range so that a sum or difference of two stays in
// range; NaN gives 0.
int roundedPixels(double value);

} // namespace nbx::ads
