// Linked into every test program. Mesa's llvmpipe draws on the calling thread and keeps no shader
// cache, so Mesa starts no threads of its own: one winding down at exit made LeakSanitizer's final
// check crash now and then. A value already in the environment is kept.
#include <cstdlib>

namespace {
const bool singleThreadedMesa = [] {
    return setenv("LP_NUM_THREADS", "0", 0) == 0 && setenv("MESA_SHADER_CACHE_DISABLE", "true", 0) == 0;
}();
} // namespace

// The sanitizer runtime's defaults for every test program; ASAN_OPTIONS in the environment adds to them.
// LeakSanitizer's reading of dynamic TLS through its __tls_get_addr hook meets blocks with no sane bounds
// in the GL driver's and the codec libraries' TLS on some machines, and then ends a program whose tests
// all passed: the hook is off. Without the sanitizers nothing calls this.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
