#pragma once

// The data packer's zip writer serves the tests too.
#include "../../../tools/datapack/ZipWriter.h"

namespace kestra_test {

using datapack::makeZip;
namespace zipwriter = datapack::zipwriter;

} // namespace kestra_test
