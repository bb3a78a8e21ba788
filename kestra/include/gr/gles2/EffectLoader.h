#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gr::gles2 {

class GL_Shader;

// Effect files (".fx"): techniques of passes, each pass naming a GLSL vertex and fragment shader
// and its render states. All files are read from the application bundle, on the GL thread.

// Loads the effect file at path into shader, compiling and linking one program per pass. Any
// failure past reading the effect file itself leaves the shader without techniques and throws
// gr::GraphicsException "Error in effect: {0}\n\n{1}".
void loadEffect(const std::string& name, const std::string& path, GL_Shader& shader);

// The file's text with the directive lines in front (one per line) and its includes expanded.
std::string loadShaderSource(const std::string& path, const std::vector<std::string>& directives);

// Replaces every #include "name" line of text by the file of that name beside path. A name may
// occur once in the whole expansion; a second occurrence is reported as cyclic.
void expandIncludes(std::string& text, const std::string& path);

// Finds the first #include of text: its name, the directive's start and the end of its line.
// Throws for a directive without a quoted name on its line; path names the file in the message.
bool findInclude(const std::string& text, const std::string& path, std::string& name, size_t& start,
                 size_t& end);

// Appends the tokens of text and the line of each.
void tokenizeEffect(const std::string& text, std::vector<std::string>& tokens, std::vector<int>& lines);

// Builds the techniques and passes of shader from the tokens of the effect file at path.
void parseEffect(const std::string& path, const std::vector<std::string>& tokens,
                 const std::vector<int>& lines, GL_Shader& shader);

} // namespace gr::gles2
