#pragma once

#include "veltra/assets/AssetLoader.h"
#include "veltra/assets/LoadAssetFromBeginning.h"

#include <memory>

namespace nbx::assets {

// Completes the partial file with a range request; when that fails or the result does not check
// out, the fallback downloads the whole file.
class ResumeLoadAsset : public AssetLoader {
public:
    explicit ResumeLoadAsset(std::shared_ptr<LoadAssetFromBeginning> fallback);

    void load(const Assets::Info& info) override;
    // Completes, checks and stores the file, or throws.
    void resume(const Assets::Info& info);

    const std::shared_ptr<LoadAssetFromBeginning>& fallback() const { return m_fallback; }

private:
    std::shared_ptr<LoadAssetFromBeginning> m_fallback;
};

} // namespace nbx::assets
