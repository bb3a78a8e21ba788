#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "orbisk/veltra/fakebackend/FileServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nbx::test {

// 32 lower-case hexadecimal digits, from OpenSSL.
std::string md5Hex(const std::string& bytes);

// The apdrive service of the backend: "GET /apdrive/1/apps/<app>/assets" with one "name" parameter
// per asset and "POST /apdrive/2/apps/<app>/assets" with {"names": [...]} (no names: every asset).
// Both need a live access token and answer {"assets": [...], "failedAssets": [...]}; the files are
// served by the file server. Faults are scripted on the backend's endpoints.
class AssetService {
public:
    AssetService(FakeBackend& backend, FileServer& files, const std::string& appId);

    // Listed with its MD5, size and the file server's URL, served as file says.
    void add(const std::string& name, const std::string& content, ServedFile file = {});
    std::string listPath(int version) const { return "/apdrive/" + std::to_string(version) + "/apps/" + m_appId + "/assets"; }

private:
    Reply answer(const std::vector<std::string>& names) const;
    static std::vector<std::string> queryNames(const std::string& query);
    static std::vector<std::string> bodyNames(const std::string& body);

    FileServer& m_files;
    std::string m_appId;
    mutable std::mutex m_mutex;
    // Name to the record's JSON.
    std::map<std::string, std::string> m_records;
};

} // namespace nbx::test
