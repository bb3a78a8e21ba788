/*
 * Fills a table of GL function pointers from the linked library on the first gl() call and reuses
 * it afterwards.
 */
#include "gr/gles2/GL_Dispatch.h"

namespace gr::gles2 {

GL_Dispatch GL_Dispatch::fromLibrary() {
    GL_Dispatch table;
#define KESTRA_GLES2_FILL(name) table.name = &::gl##name;
    KESTRA_GLES2_FUNCTIONS(KESTRA_GLES2_FILL)
#undef KESTRA_GLES2_FILL
    return table;
}

GL_Dispatch& gl() {
    static GL_Dispatch table = GL_Dispatch::fromLibrary();
    return table;
}

} // namespace gr::gles2
