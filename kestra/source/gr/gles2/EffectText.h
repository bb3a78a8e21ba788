#pragma once

// Byte classes and file access shared by the effect tokenizer and parser.

#include <string>

namespace gr::gles2 {

// The whole content of a file of the bundle.
std::string readBundleFile(const std::string& path);
// The path of a file named relative to the folder of another file.
std::string besideFile(const std::string& file, const std::string& name);
// TAB, LF, CR and blank separate tokens.
bool isSeparator(char c);
// Each of # ; = { } is a token of its own.
bool isSingleByteToken(char c);
// A name or value token may not start with a separator or a single-byte token.
bool isMalformedToken(const std::string& token);

} // namespace gr::gles2
