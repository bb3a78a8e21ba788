#pragma once

#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "orbisk/veltra/fakebackend/AssetService.h"
#include "orbisk/veltra/fakebackend/FileServer.h"
#include "veltra/assets/Assets.h"
#include "veltra/core/CloudRegistry.h"
#include "veltra/core/Exception.h"

#include <functional>
#include <string>

namespace nbx::test {

// Bytes that differ at every offset that matters to a range.
inline std::string assetBytes(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251 + seed * 7) & 0xff);
    return bytes;
}

inline std::string md5Of(const std::string& bytes) {
    return md5Hex(bytes);
}

// Fresh roots and registry, a file server, and the asset's files and keys as the tests read them.
class AssetFilesTest : public RegistryRoots {
protected:
    void TearDown() override { RegistryRoots::TearDown(); }

    // A served asset "/files/<name>" with its record.
    Assets::Info serve(const std::string& name, const std::string& content, ServedFile file = {}) {
        file.content = content;
        files.serve("/files/" + name, file);
        return {name, md5Of(content), files.url("/files/" + name), static_cast<int64_t>(content.size())};
    }

    std::string local(const std::string& name) const { return appData + "assets_service/" + name; }
    std::string key(const std::string& name) const { return CloudRegistry::getString("assets#" + name); }
    // A stored version of the asset, as an earlier load left it.
    void store(const std::string& name, const std::string& content) {
        writeFile(local(name), content);
        CloudRegistry::setString("assets#" + name, md5Of(content));
    }
    void storePartial(const std::string& name, const std::string& content, const std::string& serverHash) {
        writeFile(local(name) + ".part", content);
        CloudRegistry::setString("assets#" + name + ".part", serverHash);
    }

    FileServer files;
};

// The nbx::Exception the call throws; a failure when it throws none or another.
inline Exception cloudErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another exception: " << e.what();
        return Exception("<other exception>", 0);
    }
    ADD_FAILURE() << "nothing was thrown";
    return Exception("<nothing thrown>", 0);
}

} // namespace nbx::test
