#pragma once

namespace nbx {

// The game's entry to purchases and the wallet. The records it hands out are nested here and
// defined in their own headers.
class Payment {
public:
    class Product;
    class Voucher;
};

} // namespace nbx
