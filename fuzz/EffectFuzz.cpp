/*
 * Feeds arbitrary effect files and shader sources through gr::gles2::GL_Shader with no graphics
 * driver present. The entry point cuts the input into files below the scratch folder, loads the
 * effect from them, selects a technique and clones the result, and takes a lang::Exception as a
 * normal refusal. The GL calls go through the table that FakeGL fills, so it has to be installed
 * before the first load; bundle() does that once, together with setting the bundle root. Object
 * names and compile results in FakeGL last for the whole process and carry over from one input to
 * the next.
 */
#include "FuzzSupport.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_Shader.h"
#include "io/Roots.h"
#include "lang/Exception.h"

#include <cstring>
#include <map>
#include <string>
#include <type_traits>

namespace {

using gr::gles2::gl;
using gr::gles2::GL_Dispatch;

// A GL without a driver: every entry point does nothing and answers zero, except the shader and
// program calls the effect loader makes. A shader whose source holds "#error" fails to compile.
template <class F> struct NullEntry;
// Takes a function pointer type apart into its return type and parameters, so that call has
// exactly the signature of the table entry and its address can be assigned without a cast.
template <class R, class... A> struct NullEntry<R (*)(A...)> {
    static R call(A...) {
        // R{} is zero for a number and null for a pointer. A void entry has nothing to return, so
        // the statement is dropped for it.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

struct FakeGL {
    // Shaders and programs draw from one counter. It starts at 1 because GL answers 0 when an
    // object could not be created.
    static inline GLuint nextName = 1;
    // Written by ShaderSource and read by GetShaderiv under the shader's name. A shader that never
    // got a source reads as false, that is, as not compiled.
    static inline std::map<GLuint, bool> compiles;
    static constexpr const char* LOG = "0:1: error: fuzzed";
    // The active uniforms of every program. The longer name has 11 characters, which with its NUL
    // gives the 12 that GetProgramiv reports as the maximum length; change both together.
    static constexpr const char* UNIFORMS[] = {"WORLDTM", "u_colors[0]"};

    // The order matters: the macro first points every listed entry at a null function, then the
    // assignments below replace some of them. The other way round, the null entries would
    // overwrite the useful ones. The lambdas capture nothing, since only then do they convert to
    // plain function pointers.
    static void install() {
#define FUZZ_NULL_ENTRY(name) gl().name = &NullEntry<decltype(GL_Dispatch::name)>::call;
        KESTRA_GLES2_FUNCTIONS(FUZZ_NULL_ENTRY)
#undef FUZZ_NULL_ENTRY
        gl().GetString = [](GLenum) { return reinterpret_cast<const GLubyte*>(""); };
        gl().CreateShader = [](GLenum) { return nextName++; };
        gl().CreateProgram = [] { return nextName++; };
        gl().ShaderSource = [](GLuint shader, GLsizei count, const GLchar* const* texts,
                               const GLint* lengths) {
            std::string source;
            // As in GL, a null lengths array or a negative length means that the text ends at its
            // NUL. The parts are joined before the search, so an "#error" spread over two of them
            // is still found.
            for (GLsizei i = 0; i < count; ++i)
                source.append(texts[i],
                              lengths && lengths[i] >= 0 ? size_t(lengths[i]) : std::strlen(texts[i]));
            compiles[shader] = source.find("#error") == std::string::npos;
        };
        // The log length counts the closing NUL, so the 18 characters of LOG are reported as 19.
        // It is the same for shaders that compiled.
        gl().GetShaderiv = [](GLuint shader, GLenum name, GLint* value) {
            *value = name == GL_COMPILE_STATUS    ? GLint(compiles[shader])
                     : name == GL_INFO_LOG_LENGTH ? GLint(std::strlen(LOG) + 1)
                                                  : 0;
        };
        gl().GetShaderInfoLog = [](GLuint, GLsizei size, GLsizei* length, GLchar* log) {
            // The size includes the NUL: 19 takes the whole log, while 10 takes 9 characters and
            // the NUL. The caller has to pass at least 1.
            const GLsizei written = std::min<GLsizei>(size - 1, GLsizei(std::strlen(LOG)));
            std::memcpy(log, LOG, size_t(written));
            log[written] = '\0';
            if (length) *length = written;
        };
        // Every program links and validates, even one whose shaders failed to compile, so a
        // compile failure shows up only through GetShaderiv.
        gl().GetProgramiv = [](GLuint, GLenum name, GLint* value) {
            *value = name == GL_LINK_STATUS || name == GL_VALIDATE_STATUS ? GL_TRUE
                     : name == GL_ACTIVE_UNIFORMS                         ? GLint(std::size(UNIFORMS))
                     : name == GL_ACTIVE_UNIFORM_MAX_LENGTH               ? 12
                                                                          : 0;
        };
        gl().GetActiveUniform = [](GLuint, GLuint index, GLsizei size, GLsizei* length, GLint* count,
                                   GLenum* type, GLchar* name) {
            // The modulo keeps an index past the end inside the array: 2 gives WORLDTM again.
            const char* uniform = UNIFORMS[index % std::size(UNIFORMS)];
            const GLsizei written = std::min<GLsizei>(size - 1, GLsizei(std::strlen(uniform)));
            std::memcpy(name, uniform, size_t(written));
            name[written] = '\0';
            *length = written;
            *count = 1;
            *type = GL_FLOAT_MAT4;
        };
        gl().GetAttribLocation = [](GLuint, const GLchar*) { return GLint(0); };
        // The name's length serves as its location, so no lookup answers -1: WORLDTM gives 7 and
        // u_colors[0] gives 11. Names of equal length share a location.
        gl().GetUniformLocation = [](GLuint, const GLchar* name) { return GLint(std::strlen(name)); };
    }
};

const std::string& bundle() {
    // The initialiser runs on the first call only, so the GL table and the bundle root are ready
    // before any effect is loaded and are not set again for later inputs.
    static const std::string root = [] {
        FakeGL::install();
        const std::string folder = fuzz::scratchFolder() + "bundle/";
        io::setBundleRoot(folder);
        return folder;
    }();
    return root;
}

} // namespace

// The input is the effect file, a vertex shader, a fragment shader and an include file, apart at NUL
// bytes. Loading gives a shader or a lang::Exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = bundle();
    const char* const names[] = {"fx/e.fx", "fx/a.vsh", "fx/b.fsh", "fx/inc.h"};
    // An input with fewer than four pieces writes fewer files. Without this step an fx/inc.h left
    // by an earlier input could still be included, and a failure would not repeat from its input
    // alone.
    fuzz::emptyFolder(fuzz::scratchFolder());
    // Pieces match names by position. There is at least one, so fx/e.fx is written even for empty
    // input, and the fourth keeps any further NUL bytes.
    const auto pieces = fuzz::split(data, size, '\0', std::size(names));
    for (size_t i = 0; i < pieces.size(); ++i)
        fuzz::writeFile(root + names[i], pieces[i]);
    // Only lang::Exception counts as a refusal; another exception type leaves the entry point and
    // ends the run. The results of the calls are not looked at, since running them is the test.
    try {
        lang::Ptr<gr::gles2::GL_Shader> shader(new gr::gles2::GL_Shader(nullptr, "e", names[0], 0));
        shader->setTechnique("");
        lang::Ptr<gr::Shader> copy(shader->clone());
        copy->hasTechnique("Default");
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word : {"technique",
                             "pass",
                             "VertexShader",
                             "PixelShader",
                             "#include \"",
                             "#define",
                             "#version",
                             "sort",
                             "priority",
                             "BackToFront",
                             "EnableCulling",
                             "CullFace",
                             "EnableDepthTest",
                             "EnableDepthMask",
                             "DepthFunc",
                             "EnableBlending",
                             "BlendEquation",
                             "BlendFuncSrc",
                             "BlendFuncDst",
                             "TRUE",
                             "FALSE",
                             "FRONT_AND_BACK",
                             "GEQUAL",
                             "FUNC_REVERSE_SUBTRACT",
                             "ONE_MINUS_SRC_ALPHA",
                             "a.vsh",
                             "b.fsh",
                             "inc.h"})
        seeds.word(word);
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, where a plain C string would end at the first one.
    // That leading NUL closes the effect text put in front, and the three parts then become a.vsh,
    // b.fsh and inc.h.
    const std::string shaders = "\0#include \"inc.h\"\nattribute vec3 DT_POSITION;\nvoid main() {}\n"
                                "\0void main() { gl_FragColor = vec4(1.0); }\n\0uniform mat4 WORLDTM;\n"s;
    seeds.add("passes",
              "#version 100\nsort = BackToFront;\nPRIORITY = 300;\n#define A 1\n"
              "technique Default {\n #define B\n pass P { VertexShader = a.vsh; PixelShader = b.fsh;\n"
              "  EnableBlending = TRUE; BlendFuncSrc = SRC_ALPHA; DepthFunc = GEQUAL;\n"
              "  CullMode = NONE; } pass Q { PixelShader = b.fsh; VertexShader = a.vsh; } }\n"
              "technique Other { }\n" +
                  shaders);
    // The second piece, a.vsh, holds "#error", so FakeGL reports a failed compile. With two pieces
    // only, b.fsh and inc.h are not written.
    seeds.add("error", "technique T { pass P { VertexShader = a.vsh; PixelShader = b.fsh; } }\0#error\n"s);
    // Three NULs in a row leave a.vsh and b.fsh empty and put the last text into inc.h, which
    // includes itself and is named as the vertex shader.
    seeds.add("cycle", "technique T { pass P { VertexShader = inc.h; PixelShader = b.fsh; } }\0\0\0"
                       "#include \"inc.h\"\n"s);
}
