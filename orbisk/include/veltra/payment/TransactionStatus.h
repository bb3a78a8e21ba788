#pragma once

#include <cstdint>

namespace nbx::payment {

// A purchase handler's answer to one request about a transaction.
enum class TransactionStatus : int32_t {
    SUCCESS = 0,
    // Failed for good: not to be repeated.
    FAILURE = 1,
    // Not done now: to be repeated later.
    RETRY = 2,
};

} // namespace nbx::payment
