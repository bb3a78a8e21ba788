#pragma once

#include <string>

namespace io {
class OutputStream;
}

namespace lua {

// Writes the body of a double-quoted string literal that reads back as text.
void writeEscapedString(io::OutputStream& out, const std::string& text);
// True for a name that may stand bare in source: not empty, no reserved word.
bool isIdentifier(const std::string& text);

} // namespace lua
