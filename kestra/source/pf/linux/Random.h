#pragma once

#include <cstddef>

namespace pf::linux {

// Fills the buffer from the kernel's random source; throws lang::Exception when it cannot.
void fillRandom(void* buffer, size_t size);

} // namespace pf::linux
