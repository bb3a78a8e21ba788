#pragma once

#include "lang/Exception.h"

namespace gr {

// Thrown by the graphics layer for what the backend cannot do.
class GraphicsException : public lang::Exception {
public:
    using Exception::Exception;
};

} // namespace gr
