#pragma once

#include "kestra/io/TempRoots.h"
#include "util/RegistryAccessor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nbx::test {

// Fresh roots with a registry under a test key of its own.
class RegistryRoots : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0x5a));
    }
    void TearDown() override {
        util::RegistryAccessor::setKey({});
        TempRoots::TearDown();
    }
    static util::JSON registry() {
        util::RegistryAccessor accessor;
        return accessor.getRegistry();
    }
};

} // namespace nbx::test
