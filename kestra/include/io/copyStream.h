#pragma once

#include "io/InputStream.h"
#include "io/OutputStream.h"

#include <cstdint>

namespace io {

// Copies everything that remains in in to out, in chunks of at most 10240 bytes; returns the total.
uint64_t copyStream(InputStream& in, OutputStream& out);

} // namespace io
