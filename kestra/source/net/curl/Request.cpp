/*
 * Looks up and replaces request header fields by a linear, case-blind search that keeps their
 * order.
 */
#include "curl/Request.h"

#include <strings.h>

namespace net::curl {

namespace {

bool sameName(const std::string& a, std::string_view b) {
    // Equal sizes are checked first, so neither a prefix matches nor the compare runs past a view
    // without a closing null.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

void Request::setHeader(std::string_view name, std::string_view value) {
    for (auto& field : headers)
        if (sameName(field.first, name)) {
            field.second.assign(value);
            return;
        }
    headers.emplace_back(std::string(name), std::string(value));
}

// The pointer leads into headers and holds only until that list changes; null means no such field.
const std::string* Request::header(std::string_view name) const {
    for (const auto& field : headers)
        if (sameName(field.first, name)) return &field.second;
    return nullptr;
}

} // namespace net::curl
