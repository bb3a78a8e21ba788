#pragma once

#include "veltra/assets/AssetLoader.h"

#include <cstdint>
#include <string>

namespace nbx::assets {

// Downloads the whole file into the temporary file, checks its size and MD5 there and only then puts
// it in place; an interrupted transfer is kept as the partial file for a later resume.
class LoadAssetFromBeginning : public AssetLoader {
public:
    void load(const Assets::Info& info) override;

    // Into the temporary file; returns the bytes written.
    uint64_t download(const Assets::Info& info);
    // Checks the temporary file, moves it onto the local file and records its MD5, or throws.
    void verify(uint64_t written, const Assets::Info& info);
    // The temporary file becomes the partial file, its key the server's hash.
    void createPartialFile(const std::string& temporary, const Assets::Info& info);
};

} // namespace nbx::assets
