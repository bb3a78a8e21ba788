#pragma once

#include <cstdint>
#include <string>

namespace io::detail {

// Throws io::IOException when an entry declares more bytes than archives may hand out.
void checkEntrySize(const std::string& name, uint64_t size);

} // namespace io::detail
