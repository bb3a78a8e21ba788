/*
 * Loads effect and shader text from the bundle and splits effect text into tokens.
 * loadShaderSource() puts the given directives in front of the file and then replaces each
 * #include line by the named file's content until none is left. tokenizeEffect() works on such
 * expanded text, so its line numbers count lines after expansion, not lines of the file itself.
 */
#include "EffectText.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/EffectLoader.h"
#include "io/BundleInputStream.h"
#include "io/PathName.h"

namespace gr::gles2 {

std::string readBundleFile(const std::string& path) {
    io::BundleInputStream stream(path);
    return io::InputStream::readAllAsString(stream);
}

// The path of a file named relative to the folder of another.
std::string besideFile(const std::string& file, const std::string& name) {
    return PathName(PathName(file).getParent().path(), name).path();
}

bool isSeparator(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool isSingleByteToken(char c) {
    return c == '#' || c == ';' || c == '=' || c == '{' || c == '}';
}

// The tokenizer yields neither empty tokens nor ones that start with a separator, so for its
// output this catches a symbol where a name belongs, as in "technique {".
bool isMalformedToken(const std::string& token) {
    return token.empty() || isSeparator(token[0]) || isSingleByteToken(token[0]);
}

std::string loadShaderSource(const std::string& path, const std::vector<std::string>& directives) {
    std::string text = readBundleFile(path);
    std::string header;
    for (const std::string& line : directives)
        header += line + "\n";
    text.insert(0, header);
    expandIncludes(text, path);
    return text;
}

void expandIncludes(std::string& text, const std::string& path) {
    std::vector<std::string> seen{PathName(path).getFileName()};
    std::string name;
    size_t start = 0, end = 0;
    // The search restarts at the beginning each time, which also finds includes inside the text
    // just inserted. A name may turn up only once, so a file that includes itself ends in an
    // exception and not in an endless loop.
    while (findInclude(text, path, name, start, end)) {
        for (const std::string& earlier : seen)
            if (earlier == name)
                throw GraphicsException(lang::Format(
                    "File {0} contains cyclic dependencies ({1}) which are not supported!", path, name));
        seen.push_back(name);
        // Every include resolves against the folder of the top-level file.
        text.replace(start, end - start, readBundleFile(besideFile(path, name)));
    }
}

bool findInclude(const std::string& text, const std::string& path, std::string& name, size_t& start,
                 size_t& end) {
    size_t at = text.find("#include");
    if (at == std::string::npos) return false;
    size_t lineEnd = text.find_first_of("\n\r", at);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    size_t open = text.find('"', at + 8);
    size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    // Both quotes must stand on the directive's own line; testing the closing one is enough, as it
    // comes after the opening one.
    if (close == std::string::npos || close >= lineEnd)
        throw GraphicsException(lang::Format("File {0}: Malformed #include!", path));
    name = text.substr(open + 1, close - open - 1);
    start = at;
    // The span stops before the line break, so that break stays in the text.
    end = lineEnd;
    return true;
}

void tokenizeEffect(const std::string& text, std::vector<std::string>& tokens, std::vector<int>& lines) {
    int line = 1;
    std::string current;
    int currentLine = 1;
    auto endToken = [&] {
        if (current.empty()) return;
        tokens.push_back(current);
        lines.push_back(currentLine);
        current.clear();
    };
    // The text ends at its first NUL byte.
    for (size_t k = 0; k < text.size() && text[k] != '\0'; ++k) {
        char c = text[k];
        if (isSeparator(c)) {
            endToken();
            // Only LF counts, so a CR LF pair advances the line once.
            if (c == '\n') ++line;
        } else if (isSingleByteToken(c)) {
            endToken();
            tokens.emplace_back(1, c);
            lines.push_back(line);
        } else {
            if (current.empty()) currentLine = line;
            current += c;
        }
    }
    endToken();
}

} // namespace gr::gles2
