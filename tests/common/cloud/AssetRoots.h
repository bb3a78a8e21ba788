#pragma once

#include "RegistryRoots.h"
#include "cloud/Assets/InstalledSegments.h"
#include "data/DataFiles.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nbx::test {

// Fresh roots and registry with the installed segments backing the segmented file system.
class AssetRoots : public RegistryRoots {
public:
    void SetUp() override {
        RegistryRoots::SetUp();
        setDataDecryptionKey(std::vector<uint8_t>(32, 0x42));
        CloudAssets::SegmentedFileSystem::instance().setBacking(std::make_shared<CloudAssets::InstalledSegments>());
    }
    void TearDown() override {
        CloudAssets::SegmentedFileSystem::instance().setBacking(nullptr);
        setDataDecryptionKey({});
        RegistryRoots::TearDown();
    }
};

} // namespace nbx::test
