#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net::curl {

// What a task asks for, before a transfer is made from it.
struct Request {
    std::string method; // empty keeps the transfer's default (GET)
    std::string url;
    double timeoutSeconds = 0;
    // The longest the whole exchange may take, however steadily bytes come; 0: no limit.
    double deadlineSeconds = 0;
    std::optional<std::string> body;
    // false hands a redirect back as the answer.
    bool followRedirects = true;
    std::vector<std::pair<std::string, std::string>> headers;

    // Field names compare without regard to case; a later value replaces the earlier one in place.
    void setHeader(std::string_view name, std::string_view value);
    const std::string* header(std::string_view name) const;
};

} // namespace net::curl
