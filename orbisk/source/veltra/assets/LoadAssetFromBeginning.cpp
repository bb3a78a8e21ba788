/*
 * Downloads an asset whole into its temporary file and then has it checked and moved into place by
 * storeChecked. When the request breaks off, the bytes received so far are kept as the partial
 * file for ResumeLoadAsset to continue.
 */
#include "veltra/assets/LoadAssetFromBeginning.h"

#include "StoredFile.h"
#include "io/AppDataFileSystem.h"
#include "io/FileOutputStream.h"
#include "lang/Log.h"
#include "net/HttpRequestException.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/assets/AssetRegistry.h"
#include "veltra/core/ContentCache.h"
#include "veltra/core/Exception.h"

#include <algorithm>

namespace nbx::assets {

using detail::TAG;

// Only an HttpRequestException leads to a partial; a failed check passes through to the caller.
// Keeping a partial is still a failure, so load throws then too.
void LoadAssetFromBeginning::load(const Assets::Info& info) {
    try {
        verify(download(info), info);
    } catch (const net::HttpRequestException&) {
        const std::string temporary = temporaryPath(info.name);
        if (io::AppDataFileSystem::exists(temporary)) createPartialFile(temporary, info);
        throw Exception("Unable to download the asset, created a partial file instead.");
    }
}

uint64_t LoadAssetFromBeginning::download(const Assets::Info& info) {
    const std::string temporary = temporaryPath(info.name);
    const size_t slash = temporary.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : temporary.substr(0, slash);
    if (!parent.empty() && !io::AppDataFileSystem::isDirectory(parent))
        io::AppDataFileSystem::createDirectory(parent, true);
    // The file closes with the writer, before anything reads it.
    HttpDataWriter writer(new io::FileOutputStream(io::AppDataFileSystem::abspath(temporary)));
    // A negative size is passed as 0 here; verify then refuses it, whatever arrived.
    loadResource(info.url, writer, {}, static_cast<uint64_t>(std::max<int64_t>(info.size, 0)));
    return writer.written;
}

void LoadAssetFromBeginning::verify(uint64_t written, const Assets::Info& info) {
    detail::storeChecked(temporaryPath(info.name), written, info, false);
}

void LoadAssetFromBeginning::createPartialFile(const std::string& temporary, const Assets::Info& info) {
    KESTRA_LOG(TAG, lang::log::WARNING,
               "Couldn't complete the saving of asset %s, creating the partial file to resume later.",
               info.name.c_str());
    // The move comes first, so a partial that couldn't be put in place gets no key. The key holds
    // the record's hash, not that of the bytes so far.
    io::AppDataFileSystem::move(temporary, partialPath(info.name));
    AssetRegistry().set(info.name + ".part", info.hash);
}

} // namespace nbx::assets
