/*
 * Lists downloadable assets for the client and puts their content on a file server. add() serves a
 * file and keeps its finished JSON record; the GET and POST endpoints only differ in how they read
 * the wanted names, and both end in answer(), which joins the stored records. The mutex guards the
 * records, since tests add assets while requests may be running.
 */
#include "orbisk/veltra/fakebackend/AssetService.h"

#include "util/JSON.h"

#include <openssl/evp.h>

namespace nbx::test {

std::string md5Hex(const std::string& bytes) {
    unsigned char digest[16];
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr);
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        // The high half comes first and leading zeros stay, so the byte 0x0F gives "0f".
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    return text;
}

AssetService::AssetService(FakeBackend& backend, FileServer& files, const std::string& appId)
    : m_files(files), m_appId(appId) {
    backend.endpoint("GET", listPath(1), FakeBackend::Access::Token,
                     [this](const Seen& seen) { return answer(queryNames(seen.query)); });
    backend.endpoint("POST", listPath(2), FakeBackend::Access::Token, [this](const Seen& seen) {
        // A body that does not parse becomes a 400 here, so the exception does not leave the
        // handler.
        try {
            return answer(bodyNames(seen.body));
        } catch (const util::JSON::JSONException&) {
            return Reply{400, "{\"error\":\"bad request body\"}"};
        }
    });
}

void AssetService::add(const std::string& name, const std::string& content, ServedFile file) {
    const std::string path = "/files/" + name;
    file.content = content;
    // The file is served before its record is listed, so a client that learns the URL can already
    // fetch it.
    m_files.serve(path, file);
    util::JSON record(util::JSON::Object);
    record["name"] = util::JSON(name);
    record["hash"] = util::JSON(md5Hex(content));
    record["url"] = util::JSON(m_files.url(path));
    record["size"] = util::JSON(util::JSON::NumberValue::fromInteger(static_cast<int64_t>(content.size())));
    std::lock_guard lock(m_mutex);
    m_records[name] = record.toString();
}

Reply AssetService::answer(const std::vector<std::string>& names) const {
    std::lock_guard lock(m_mutex);
    std::string assets, failed;
    auto append = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; };
    // No names means all assets, so a request without a name never reports a failed one.
    if (names.empty())
        for (const auto& [name, record] : m_records)
            append(assets, record);
    // Answers follow the order of the request, and a name asked for twice is listed twice.
    for (const std::string& name : names) {
        const auto found = m_records.find(name);
        if (found != m_records.end())
            append(assets, found->second);
        else
            append(failed, util::JSON(name).toString());
    }
    return {200, "{\"assets\":[" + assets + "],\"failedAssets\":[" + failed + "]}"};
}

std::vector<std::string> AssetService::queryNames(const std::string& query) {
    // The query's own order: one "name" per asset, as the client added them.
    std::vector<std::string> names;
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        // Decoding comes after splitting, so an escaped "&" stays inside its name; "name=a%2Bb+c"
        // gives "a+b c". Other parameters are skipped.
        if (pair.compare(0, 5, "name=") == 0) names.push_back(httplib::detail::decode_url(pair.substr(5), true));
        start = end + 1;
    }
    return names;
}

std::vector<std::string> AssetService::bodyNames(const std::string& body) {
    std::vector<std::string> names;
    const util::JSON request = util::JSON::parse(body);
    // A body without "names" leaves the list empty, which answer() takes as a wish for every
    // asset.
    if (const auto list = request.findArray("names"))
        for (const util::JSON& name : list->getArray())
            names.push_back(name.getString());
    return names;
}

} // namespace nbx::test
