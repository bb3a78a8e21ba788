// Linked into every test program. Mesa's llvmpipe draws on the calling thread and keeps no shader
// cache, so Mesa starts no threads of its own: one winding down at exit made LeakSanitizer's final
// check crash now and then. A value already in the environment is kept.
#include <cstdlib>

namespace {
const bool singleThreadedMesa = [] {
    return setenv("LP_NUM_THREADS", "0", 0) == 0 && setenv("MESA_SHADER_CACHE_DISABLE", "true", 0) == 0;
}();
} // namespace
