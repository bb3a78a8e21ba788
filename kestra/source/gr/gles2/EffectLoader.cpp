/*
 * Turns an effect file into the techniques and passes of a GL_Shader. loadEffect() reads the text,
 * splits it into tokens with their line numbers, and runs EffectParser over them. The parser walks
 * the tokens once with an index, and its state says whether it stands at file level, in a
 * technique or in a pass; directives are handled first in each state. Shaders are compiled as soon
 * as their property is read and linked when the pass closes. Directives collect in nested scopes
 * and are put in front of each shader source.
 */
#include "gr/gles2/EffectLoader.h"

#include "EffectText.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Pass.h"
#include "gr/gles2/GL_Shader.h"
#include "gr/gles2/GL_Shader_Platform.h"
#include "gr/gles2/GL_Technique.h"

#include <cstring>

namespace gr::gles2 {

namespace {

// Holds references to the path, tokens, lines and shader, so these must outlive the parser.
// Handlers look at tokens relative to m_i and advance it only after the whole construct has been
// checked, which keeps m_i on the first token for error messages.
class EffectParser {
public:
    EffectParser(const std::string& path, const std::vector<std::string>& tokens,
                 const std::vector<int>& lines, GL_Shader& shader)
        : m_path(path), m_tokens(tokens), m_lines(lines), m_shader(shader) {}

    void run() {
        while (m_i < m_tokens.size()) {
            if (token(0) == "#")
                directive();
            else if (m_state == TOP_LEVEL)
                topLevel();
            else if (m_state == IN_TECHNIQUE)
                inTechnique();
            else
                inPass();
        }
        // Tokens that end inside an open technique or pass mean that a closing brace is missing.
        if (m_state != TOP_LEVEL) throw GraphicsException("Unexpected EOF while parsing file");
    }

private:
    enum State { TOP_LEVEL, IN_TECHNIQUE, IN_PASS };

    bool has(size_t offset) const { return m_i + offset < m_tokens.size(); }
    const std::string& token(size_t offset) const { return m_tokens[m_i + offset]; }

    // Every message names the line of the construct's first token.
    [[noreturn]] void fail(const char* pattern) const {
        throw GraphicsException(lang::Format(pattern, m_lines[m_i]));
    }
    [[noreturn]] void fail(const char* pattern, const std::string& a) const {
        throw GraphicsException(lang::Format(pattern, m_lines[m_i], a));
    }
    [[noreturn]] void fail(const char* pattern, const std::string& a, const std::string& b) const {
        throw GraphicsException(lang::Format(pattern, m_lines[m_i], a, b));
    }

    void directive() {
        static const char* const EOF_MESSAGE =
            "Line {0}: Unexpected EOF while parsing pre-prosessor directive";
        if (!has(1)) fail(EOF_MESSAGE);
        const std::string& name = token(1);
        if (name == "define" || name == "pragma" || name == "version") {
            if (!has(2)) fail(EOF_MESSAGE);
            // The directive belongs to the innermost open scope and is dropped with it: one inside
            // a pass doesn't reach the next pass.
            m_scopes.back().push_back("#" + name + " " + token(2));
            if (token(2) == "ENABLE_MOVEUV") m_shader.setVector("TEX0_OFFSET", math::float4(0, 0, 0, 0));
            m_i += 3;
        } else if (name == "ifdef") {
            if (!has(2)) fail(EOF_MESSAGE);
            // A taken branch just continues behind the name. Otherwise parsing resumes after the
            // matching else, or after endif when there is none.
            if (isDefined(token(2)))
                m_i += 3;
            else
                m_i = skipBranch(m_i + 3, true) + 1;
        } else if (name == "else") {
            // Reached at the end of a branch that was taken.
            m_i = skipBranch(m_i + 2, false) + 1;
        } else if (name == "endif") {
            m_i += 2;
        } else {
            fail("Line {0}: Unsupported pre-prosessor directive {1}", name);
        }
    }

    // The index of the else (when allowed) or endif that ends the branch starting
    // at from, or the token count when there is none.
    size_t skipBranch(size_t from, bool stopAtElse) const {
        // depth counts ifdefs opened inside the skipped branch, so their else and endif aren't
        // taken for the outer ones. In "ifdef B, else, endif, else" the second else is the one
        // found.
        int depth = 0;
        size_t j = from;
        for (; j < m_tokens.size(); ++j) {
            const std::string& t = m_tokens[j];
            if (depth < 1 && (t == "endif" || (stopAtElse && t == "else"))) return j;
            if (t == "ifdef")
                ++depth;
            else if (t == "endif")
                --depth;
        }
        // With no end found, the caller's + 1 leads past the last token, and run() stops there.
        return j;
    }

    // The name is compared from position 8, the length of "#define" with its blank. All open
    // scopes are searched, so a pass sees the names defined at file level and in its technique.
    bool isDefined(const std::string& name) const {
        for (const auto& scope : m_scopes)
            for (const std::string& line : scope)
                if (line.size() >= 8 && line.compare(8, std::string::npos, name) == 0) return true;
        return false;
    }

    // Checks the four tokens of "name = value ;" without consuming them. A value is a single
    // token, so it can't contain blanks.
    void property(const char* eofMessage) {
        if (!has(3)) fail(eofMessage);
        if (isMalformedToken(token(0))) fail("Line {0}: Malformed name '{1}' for property!", token(0));
        if (token(1) != "=") fail("Line {0}: Malformed property! Expecting '=' instead of {1}", token(1));
        if (isMalformedToken(token(2))) fail("Line {0}: Malformed value '{1}' for property!", token(2));
        if (token(3) != ";") fail("Line {0}: Malformed property! Expecting ';' instead of {1}", token(3));
    }

    // Checks "keyword name {" and returns the name.
    const std::string& block(const char* eofMessage, const char* nameMessage) const {
        if (!has(2)) fail(eofMessage);
        if (isMalformedToken(token(1))) fail(nameMessage, token(1));
        if (token(2) != "{") fail("Line {0}: Expected '{1}' instead of: {2}", "{", token(2));
        return token(1);
    }

    void topLevel() {
        if (token(0) == "}") fail("Line {0}: Unexpected '{1}' encountered", "}");
        if (token(0) == "technique") {
            const std::string& name = block("Line {0}: Unexpected EOF while parsing 'technique'",
                                            "Line {0}: Malformed or missing name '{1}' for 'technique'");
            m_technique = new GL_Technique(name);
            // The shader receives the technique before its passes are parsed, so an error later on
            // leaves it half built; loadEffect() then clears the techniques.
            m_shader.addTechnique(m_technique.ptr());
            m_scopes.emplace_back();
            m_state = IN_TECHNIQUE;
            m_i += 3;
            return;
        }
        property("Line {0}: Unexpected EOF while parsing property");
        m_shader.setShaderProperty(token(0), token(2));
        m_i += 4;
    }

    void inTechnique() {
        if (token(0) == "}") {
            m_scopes.pop_back();
            m_technique = nullptr;
            m_state = TOP_LEVEL;
            m_i += 1;
            return;
        }
        if (token(0) != "pass") fail("Line {0}: Unexpected token '{1}', expecting 'pass'", token(0));
        const std::string& name = block("Line {0}: Unexpected EOF while parsing 'pass'",
                                        "Line {0}: Malformed or missing name '{1}' for 'pass'");
        m_pass = new GL_Pass(name);
        m_technique->addPass(m_pass.ptr());
        m_scopes.emplace_back();
        m_state = IN_PASS;
        m_i += 3;
    }

    void inPass() {
        if (token(0) == "}") {
            // Both shaders must have been set in this pass, because the handles are reset to 0
            // when a pass closes.
            if (!m_vertexShader) fail("Line {0}: Pass missing vertex shader!");
            if (!m_fragmentShader) fail("Line {0}: Pass missing pixel shader!");
            GL_Shader_Platform& program = *m_pass->getProgram();
            program.link(m_vertexShader, m_fragmentShader);
            m_pass->getRenderState().program = program.getProgram();
            m_scopes.pop_back();
            m_vertexShader = m_fragmentShader = 0;
            m_pass = nullptr;
            m_state = IN_TECHNIQUE;
            m_i += 1;
            return;
        }
        property("Line {0}: Unexpected EOF while parsing pass property");
        const std::string& name = token(0);
        // Compilation happens here, with the directives read so far: a define placed after the
        // VertexShader line doesn't affect that shader.
        if (name == "VertexShader" || name == "PixelShader")
            compile(name == "VertexShader", token(2));
        else
            m_pass->setRenderState(name, token(2));
        m_i += 4;
    }

    void compile(bool vertex, const std::string& file) {
        std::string path = besideFile(m_path, file);
        std::vector<std::string> directives;
        // Scopes run from file to technique to pass, so the directives keep the order in which
        // they were read.
        for (const auto& scope : m_scopes)
            directives.insert(directives.end(), scope.begin(), scope.end());
        std::string source = loadShaderSource(path, directives);
        GL_Shader_Platform& program = *m_pass->getProgram();
        if (vertex) {
            m_vertexShader = GL_Shader_Platform::compileVertexShader(source, path);
            program.setVertexShader(m_vertexShader);
        } else {
            m_fragmentShader = GL_Shader_Platform::compileFragmentShader(source, path);
            program.setFragmentShader(m_fragmentShader);
        }
    }

    const std::string& m_path;
    const std::vector<std::string>& m_tokens;
    const std::vector<int>& m_lines;
    GL_Shader& m_shader;
    size_t m_i = 0;
    State m_state = TOP_LEVEL;
    // The file scope, then one per open technique and pass.
    std::vector<std::vector<std::string>> m_scopes{1};
    lang::Ptr<GL_Technique> m_technique;
    lang::Ptr<GL_Pass> m_pass;
    uint32_t m_vertexShader = 0;
    uint32_t m_fragmentShader = 0;
};

} // namespace

void loadEffect(const std::string& name, const std::string& path, GL_Shader& shader) {
    // Read and include errors leave here unchanged, since the shader hasn't been touched yet and
    // there is nothing to undo.
    std::string text = loadShaderSource(path, {});
    std::vector<std::string> tokens;
    std::vector<int> lines;
    tokenizeEffect(text, tokens, lines);
    try {
        parseEffect(path, tokens, lines, shader);
    } catch (const lang::Exception& e) {
        shader.clearTechniques();
        throw GraphicsException(lang::Format("Error in effect: {0}\n\n{1}", name, e.what()));
    }
    // The names are set only after a successful parse.
    shader.setName(name);
    shader.setFileName(path);
}

void parseEffect(const std::string& path, const std::vector<std::string>& tokens,
                 const std::vector<int>& lines, GL_Shader& shader) {
    EffectParser(path, tokens, lines, shader).run();
}

} // namespace gr::gles2
