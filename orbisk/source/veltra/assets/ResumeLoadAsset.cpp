#include "veltra/assets/ResumeLoadAsset.h"

#include "StoredFile.h"
#include "io/AppDataFileSystem.h"
#include "io/BasicFileSystem.h"
#include "io/FileOutputStream.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/assets/AssetRegistry.h"
#include "veltra/core/ContentCache.h"

#include <string>
#include <utility>

namespace nbx::assets {

using detail::TAG;

namespace {

uint64_t sizeOf(const std::string& path) {
    return static_cast<uint64_t>(io::BasicFileSystem::getSize(io::AppDataFileSystem::abspath(path)));
}

} // namespace

ResumeLoadAsset::ResumeLoadAsset(std::shared_ptr<LoadAssetFromBeginning> fallback) : m_fallback(std::move(fallback)) {}

void ResumeLoadAsset::load(const Assets::Info& info) {
    try {
        resume(info);
        return;
    } catch (const detail::FileCheckFailed&) {
        // Resuming it again would only repeat the fault.
        detail::removeQuietly(partialPath(info.name));
        AssetRegistry().remove(info.name + ".part");
    } catch (const lang::Exception&) {
    }
    KESTRA_LOG(TAG, lang::log::WARNING, "Couldn't resume downloading of asset %s, trying to load the whole asset again",
               info.name.c_str());
    m_fallback->load(info);
}

void ResumeLoadAsset::resume(const Assets::Info& info) {
    const std::string partial = partialPath(info.name);
    const uint64_t offset = sizeOf(partial);
    // A partial holding every byte needs no request: the range from its end would only be refused.
    if (info.size > 0 && offset < static_cast<uint64_t>(info.size)) {
        // The range goes to a file of its own, so a reply of the whole file never extends the partial.
        const std::string temporary = temporaryPath(info.name);
        int32_t status = 0;
        {
            HttpDataWriter writer(new io::FileOutputStream(io::AppDataFileSystem::abspath(temporary)));
            status = loadResource(info.url, writer,
                                  {"Range: bytes=" + std::to_string(offset) + "-" + std::to_string(info.size)},
                                  static_cast<uint64_t>(info.size));
        }
        if (status == 206) {
            detail::appendFile(temporary, partial);
            io::AppDataFileSystem::remove(temporary);
        } else {
            io::AppDataFileSystem::move(temporary, partial);
        }
    }
    detail::storeChecked(partial, sizeOf(partial), info, true);
}

} // namespace nbx::assets
