#pragma once

#include "lang/Object.h"

#include <memory>
#include <string>

namespace pf {

// Makes random (version 4) UUIDs in the standard text form with upper-case digits.
class UUID : public lang::Object {
public:
    UUID();
    ~UUID() override;

    // 36 characters: groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by hyphens.
    std::string generate();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf
