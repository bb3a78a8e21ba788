#pragma once

#include <string>
#include <vector>

namespace io {

// A parsed URI: scheme, authority (user info, host, port), path, query and fragment.
class URI {
public:
    URI() = default;
    explicit URI(const std::string& text);

    const std::string& toString() const { return m_text; }
    const std::string& getScheme() const { return m_scheme; }
    const std::string& getSchemeSpecificPart() const { return m_schemeSpecificPart; }
    const std::string& getAuthority() const { return m_authority; }
    const std::string& getUserInfo() const { return m_userInfo; }
    const std::string& getHost() const { return m_host; }
    // -1 when absent.
    int getPort() const { return m_port; }
    const std::string& getPath() const { return m_path; }
    const std::string& getQuery() const { return m_query; }
    const std::string& getFragment() const { return m_fragment; }
    bool isAbsolute() const { return m_absolute; }
    bool isOpaque() const { return m_opaque; }
    // The path split at "/", empty pieces included.
    std::vector<std::string> getPathSegments() const;

    static URI resolve(const URI& base, const URI& reference);
    // Removes "." and cancelled ".." segments and empty inner segments.
    static URI normalize(const URI& uri);

private:
    void splitAuthority();

    std::string m_text;
    std::string m_scheme;
    std::string m_schemeSpecificPart;
    std::string m_authority;
    std::string m_userInfo;
    std::string m_host;
    int m_port = -1;
    std::string m_path;
    std::string m_query;
    std::string m_fragment;
    bool m_absolute = false;
    bool m_opaque = false;
};

} // namespace io
