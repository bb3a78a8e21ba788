/*
 * Chooses between resuming a partial download and starting afresh. A list of conditions is tested
 * against the asset, and the first that fails selects the loader that starts from the beginning.
 * When all hold, that same loader is handed to the resuming one.
 */
#include "veltra/assets/AssetLoaderFactory.h"

#include "StoredFile.h"
#include "io/AppDataFileSystem.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/assets/AssetRegistry.h"
#include "veltra/assets/LoadAssetFromBeginning.h"
#include "veltra/assets/ResumeLoadAsset.h"

#include <algorithm>

namespace nbx::assets {

using detail::TAG;

// The order runs from cheap to costly: a flag, a file lookup, the registry, and last a network
// request, which is made only when the others have passed. m_resumeEnabled must be initialised
// before m_conditions, since the first condition reads it while the list is built.
AssetLoaderFactory::AssetLoaderFactory(bool resumeEnabled)
    : m_resumeEnabled(resumeEnabled),
      m_conditions{conditions::checkResumeEnabled(*this), conditions::partialFileExists(),
                   conditions::assetHashUnchanged(), conditions::httpRangeSupported()} {}

std::shared_ptr<AssetLoader> AssetLoaderFactory::createLoader(const Assets::Info& info) const {
    auto fromBeginning = std::make_shared<LoadAssetFromBeginning>();
    for (const Condition& condition : m_conditions)
        if (!condition(info)) return fromBeginning;
    return std::make_shared<ResumeLoadAsset>(fromBeginning);
}

namespace conditions {

AssetLoaderFactory::Condition checkResumeEnabled(const AssetLoaderFactory& factory) {
    // The flag never changes, so a copy of the factory asks the same.
    return [enabled = factory.isResumeEnabled()](const Assets::Info&) { return enabled; };
}

AssetLoaderFactory::Condition partialFileExists() {
    return [](const Assets::Info& info) { return io::AppDataFileSystem::exists(partialPath(info.name)); };
}

AssetLoaderFactory::Condition assetHashUnchanged() {
    return [](const Assets::Info& info) {
        // The partial file has its own entry, recorded under the asset's name plus ".part". If
        // that hash differs from the wanted one, the bytes on disk belong to other content and
        // must not be continued.
        const std::string recorded = AssetRegistry().get(info.name + ".part");
        return !recorded.empty() && sameHash(recorded, info.hash);
    };
}

AssetLoaderFactory::Condition httpRangeSupported() {
    return [](const Assets::Info& info) {
        // A check that fails costs only the chance to resume; it does not fail the load.
        try {
            const net::HttpResponse response = net::HttpRequest().head(info.url);
            if (response.status != 200) {
                KESTRA_LOG(TAG, lang::log::WARNING, "Range check of %s answered %d, downloading from the beginning",
                           info.url.c_str(), static_cast<int>(response.status));
                return false;
            }
            // The transfer gives each line as the name, ": " and the trimmed value.
            return std::find(response.headers.begin(), response.headers.end(), "Accept-Ranges: bytes") !=
                   response.headers.end();
        } catch (const lang::Exception& e) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Range check of %s failed, downloading from the beginning: %s",
                       info.url.c_str(), e.what());
            return false;
        }
    };
}

} // namespace conditions

} // namespace nbx::assets
