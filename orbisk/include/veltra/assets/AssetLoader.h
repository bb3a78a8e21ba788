#pragma once

#include "veltra/assets/Assets.h"

namespace nbx::assets {

// Stores one asset: its local file and its "assets#" key, or throws.
class AssetLoader {
public:
    virtual void load(const Assets::Info& info) = 0;
    virtual ~AssetLoader() = default;
};

} // namespace nbx::assets
