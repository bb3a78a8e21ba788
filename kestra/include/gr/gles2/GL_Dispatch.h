/*
 * Routes OpenGL ES calls through a replaceable table of function pointers. One macro lists the
 * entry point names and applies its argument X to each; the table expands it to declare one
 * pointer per name, and other code that must treat every entry alike can expand the same list with
 * a different X. fromLibrary() gives a table by value, while gl() gives a reference to the shared
 * one, so an assignment through gl() changes what later calls made through it reach. The list is
 * therefore the one place where an entry point is added or removed for the table's members.
 */
#pragma once

#include <GLES2/gl2.h>

namespace gr::gles2 {

// Every OpenGL ES 2.0 entry point, without its "gl" prefix.
#define KESTRA_GLES2_FUNCTIONS(X)                                                                            \
    X(ActiveTexture)                                                                                         \
    X(AttachShader)                                                                                          \
    X(BindAttribLocation)                                                                                    \
    X(BindBuffer)                                                                                            \
    X(BindFramebuffer)                                                                                       \
    X(BindRenderbuffer)                                                                                      \
    X(BindTexture)                                                                                           \
    X(BlendColor)                                                                                            \
    X(BlendEquation)                                                                                         \
    X(BlendEquationSeparate)                                                                                 \
    X(BlendFunc)                                                                                             \
    X(BlendFuncSeparate)                                                                                     \
    X(BufferData)                                                                                            \
    X(BufferSubData)                                                                                         \
    X(CheckFramebufferStatus)                                                                                \
    X(Clear)                                                                                                 \
    X(ClearColor)                                                                                            \
    X(ClearDepthf)                                                                                           \
    X(ClearStencil)                                                                                          \
    X(ColorMask)                                                                                             \
    X(CompileShader)                                                                                         \
    X(CompressedTexImage2D)                                                                                  \
    X(CompressedTexSubImage2D)                                                                               \
    X(CopyTexImage2D)                                                                                        \
    X(CopyTexSubImage2D)                                                                                     \
    X(CreateProgram)                                                                                         \
    X(CreateShader)                                                                                          \
    X(CullFace)                                                                                              \
    X(DeleteBuffers)                                                                                         \
    X(DeleteFramebuffers)                                                                                    \
    X(DeleteProgram)                                                                                         \
    X(DeleteRenderbuffers)                                                                                   \
    X(DeleteShader)                                                                                          \
    X(DeleteTextures)                                                                                        \
    X(DepthFunc)                                                                                             \
    X(DepthMask)                                                                                             \
    X(DepthRangef)                                                                                           \
    X(DetachShader)                                                                                          \
    X(Disable)                                                                                               \
    X(DisableVertexAttribArray)                                                                              \
    X(DrawArrays)                                                                                            \
    X(DrawElements)                                                                                          \
    X(Enable)                                                                                                \
    X(EnableVertexAttribArray)                                                                               \
    X(Finish)                                                                                                \
    X(Flush)                                                                                                 \
    X(FramebufferRenderbuffer)                                                                               \
    X(FramebufferTexture2D)                                                                                  \
    X(FrontFace)                                                                                             \
    X(GenBuffers)                                                                                            \
    X(GenerateMipmap)                                                                                        \
    X(GenFramebuffers)                                                                                       \
    X(GenRenderbuffers)                                                                                      \
    X(GenTextures)                                                                                           \
    X(GetActiveAttrib)                                                                                       \
    X(GetActiveUniform)                                                                                      \
    X(GetAttachedShaders)                                                                                    \
    X(GetAttribLocation)                                                                                     \
    X(GetBooleanv)                                                                                           \
    X(GetBufferParameteriv)                                                                                  \
    X(GetError)                                                                                              \
    X(GetFloatv)                                                                                             \
    X(GetFramebufferAttachmentParameteriv)                                                                   \
    X(GetIntegerv)                                                                                           \
    X(GetProgramiv)                                                                                          \
    X(GetProgramInfoLog)                                                                                     \
    X(GetRenderbufferParameteriv)                                                                            \
    X(GetShaderiv)                                                                                           \
    X(GetShaderInfoLog)                                                                                      \
    X(GetShaderPrecisionFormat)                                                                              \
    X(GetShaderSource)                                                                                       \
    X(GetString)                                                                                             \
    X(GetTexParameterfv)                                                                                     \
    X(GetTexParameteriv)                                                                                     \
    X(GetUniformfv)                                                                                          \
    X(GetUniformiv)                                                                                          \
    X(GetUniformLocation)                                                                                    \
    X(GetVertexAttribfv)                                                                                     \
    X(GetVertexAttribiv)                                                                                     \
    X(GetVertexAttribPointerv)                                                                               \
    X(Hint)                                                                                                  \
    X(IsBuffer)                                                                                              \
    X(IsEnabled)                                                                                             \
    X(IsFramebuffer)                                                                                         \
    X(IsProgram)                                                                                             \
    X(IsRenderbuffer)                                                                                        \
    X(IsShader)                                                                                              \
    X(IsTexture)                                                                                             \
    X(LineWidth)                                                                                             \
    X(LinkProgram)                                                                                           \
    X(PixelStorei)                                                                                           \
    X(PolygonOffset)                                                                                         \
    X(ReadPixels)                                                                                            \
    X(ReleaseShaderCompiler)                                                                                 \
    X(RenderbufferStorage)                                                                                   \
    X(SampleCoverage)                                                                                        \
    X(Scissor)                                                                                               \
    X(ShaderBinary)                                                                                          \
    X(ShaderSource)                                                                                          \
    X(StencilFunc)                                                                                           \
    X(StencilFuncSeparate)                                                                                   \
    X(StencilMask)                                                                                           \
    X(StencilMaskSeparate)                                                                                   \
    X(StencilOp)                                                                                             \
    X(StencilOpSeparate)                                                                                     \
    X(TexImage2D)                                                                                            \
    X(TexParameterf)                                                                                         \
    X(TexParameterfv)                                                                                        \
    X(TexParameteri)                                                                                         \
    X(TexParameteriv)                                                                                        \
    X(TexSubImage2D)                                                                                         \
    X(Uniform1f)                                                                                             \
    X(Uniform1fv)                                                                                            \
    X(Uniform1i)                                                                                             \
    X(Uniform1iv)                                                                                            \
    X(Uniform2f)                                                                                             \
    X(Uniform2fv)                                                                                            \
    X(Uniform2i)                                                                                             \
    X(Uniform2iv)                                                                                            \
    X(Uniform3f)                                                                                             \
    X(Uniform3fv)                                                                                            \
    X(Uniform3i)                                                                                             \
    X(Uniform3iv)                                                                                            \
    X(Uniform4f)                                                                                             \
    X(Uniform4fv)                                                                                            \
    X(Uniform4i)                                                                                             \
    X(Uniform4iv)                                                                                            \
    X(UniformMatrix2fv)                                                                                      \
    X(UniformMatrix3fv)                                                                                      \
    X(UniformMatrix4fv)                                                                                      \
    X(UseProgram)                                                                                            \
    X(ValidateProgram)                                                                                       \
    X(VertexAttrib1f)                                                                                        \
    X(VertexAttrib1fv)                                                                                       \
    X(VertexAttrib2f)                                                                                        \
    X(VertexAttrib2fv)                                                                                       \
    X(VertexAttrib3f)                                                                                        \
    X(VertexAttrib3fv)                                                                                       \
    X(VertexAttrib4f)                                                                                        \
    X(VertexAttrib4fv)                                                                                       \
    X(VertexAttribPointer)                                                                                   \
    X(Viewport)

// The table of GL entry points through which every class of the GLES2 backend calls GL.
//
// Backend code writes gl().Enable(GL_BLEND) instead of glEnable(GL_BLEND). The table starts filled
// from libGLESv2, so nothing needs to be set up before a context is current. Tests copy the table,
// replace entries (to count calls, record uploaded uniforms, or fake glGetString(GL_EXTENSIONS) and
// limits such as GL_MAX_TEXTURE_SIZE) and assign the copy back when done. Like the GL state cache it
// is one program-wide object, used only on the thread that owns the GL context.
struct GL_Dispatch {
// Pastes "gl" onto the listed name and takes the pointer type from the declaration in gl2.h, so
// X(Enable) becomes a member Enable with the type of &::glEnable, parameters and calling
// convention included. A name that the header doesn't declare fails to compile here, as does a
// replacement function of another signature where it is assigned. decltype doesn't evaluate its
// operand, so this line gives only the type; the value starts as null. A GL_Dispatch that is
// merely default-constructed thus has no callable entry, and must be filled from fromLibrary() or
// a copy of a filled table before use.
#define KESTRA_GLES2_MEMBER(name) decltype(&::gl##name) name = nullptr;
    // Expands to one member per listed name, in list order. No semicolon follows because each
    // expansion brings its own. The members are plain function pointers, so copying the table
    // copies every entry and assigning a saved copy back undoes all replacements at once,
    // whichever entries were changed. The list order is also the member order: initialising the
    // table by position would depend on it, whereas access by name, as in gl().Enable, doesn't.
    // The helper macro is needed for this one expansion and is undefined right after it, which
    // keeps it out of the files that include this header.
    KESTRA_GLES2_FUNCTIONS(KESTRA_GLES2_MEMBER)
#undef KESTRA_GLES2_MEMBER

    // A table whose entries are the functions of the GL library linked to the program.
    static GL_Dispatch fromLibrary();
};

// The program-wide table.
GL_Dispatch& gl();

} // namespace gr::gles2
